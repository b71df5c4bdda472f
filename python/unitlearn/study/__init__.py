"""Studies: simulated subjects x a parameter grid x conditions, scored against
the words of the language.

A study is a list of conditions (a stream with its gold lists), base
parameters, a grid of parameter values and a number of subjects.  It makes
one run for every condition, every cell of the grid and every subject, in
that order, numbered from 1:

    study = Study([Condition.artificial("continuous", WORDS, 1200, seed=7)],
                  Params(decay=0.02, ...), grid={"decay": [0.01, 0.02, 0.05]},
                  subjects=30)
    tables = study.run()                 # every core, the tables in memory
    tables = study.run(out="out")        # written into out/ as the runs end
    tables = study.run(resume="out")     # what an interrupted run left, finished
    tables = study.run(client=client)    # a Dask cluster: the same tables
    again = Study.load("out")            # tables read when first used

Subject n gets the seed first_seed + (n - 1) x seed_step (1, 2, 3, ... by
default; see `unitlearn.seeds`) in every condition and cell, so a subject is
the same simulated learner across conditions, and any run can be redone
alone (`study.rerun(run)`) with the same bytes wherever it ran.  Seeds that
give two subjects the same generator start are refused when the study is
made, and so is a study beyond sane bounds (`study.size`; `allow_large`).

The runs are cut into chunks (runs of one condition, sized from the plan
alone); a chunk's runs are made and scored where they run (the library's
own threads, or a task of a Dask cluster, as one `scoring.run_batch`
call), which gives its rows of every table as columns.  The columns are
joined into tables as the chunks come, or written as the chunk's CSV lines
into the directory: the tables do not depend on where or in what order the
runs went.

The parts: `conditions` (Condition), `plan` (runs, chunks, size), `tables`
(the tables' columns and types, StudyTables), `joiner` (chunks' columns
joined into tables), `csvfile` (their CSV bytes),
`store` (the directory written as the runs end, resuming), `saved` (its
file names, checksums, a saved study read back), `runners` (threads, Dask),
`core` (Study), `summary`, `files` (the TOML study file).

The tables (pandas DataFrames, in `StudyTables`):

- runs: run, condition, one column per grid parameter, subject, seed,
  status, failure (the report line, "" for a normal end), complete,
  lexicon_size, steps, result_sha256 (of the result file's bytes);
- lexicons: run, rank, unit, weight (the final lexicon, each weight the
  single the run held; the result file writes it to 7 digits);
- curves: run, target, kind, tenth, value (the learning curve of every gold
  unit: words, part-words and nonwords are the run's targets);
- items: run, kind, unit, rank, weight (each gold unit in the final lexicon);
- scores: run, words_in_top_k, word_minus_part_word, lexicon_precision,
  lexicon_recall, lexicon_f, then the twelve segmentation scores
  (`unitlearn.evaluate.SEGMENTATION_METRICS`: token, type, boundary_all and
  boundary_noedge precision, recall and fscore; see `unitlearn.evaluate`);
- segmentation: run, tenth and the twelve segmentation scores per tenth;
- trials: run, test, target, foil, p, target_familiarity,
  foil_familiarity, chose_target (the test phase on each run's final
  lexicon; see `unitlearn.test_phase`);
- test_scores: run, test, trials, proportion_correct, simulated_correct,
  discrimination.

Conditions may also be designs (`Condition.from_design`, see
`unitlearn.designs`), with a stream per subject (`stream_per_subject`:
subject n hears the stream drawn with seed + n - 1); the test phase comes
from `tests` ([[test]] tables) and `test_rule`, `test_tau`.
"""

from .conditions import (DATA_FILE, MAX_STREAM_CHARACTERS, Condition, _unitlearn, record_ends,
                         sha256)
from .plan import MAX_RUNS, SET_BY_STUDY as _SET_BY_STUDY, Chunk, PlannedRun, Size
from .tables import (SCORE_COLUMNS, TABLES, StudyTables, _combine, _curve_values, _engine,
                     _rows, _test_rows, _TEXT_COLUMNS, _TYPES, _typed, _typed_table, execute)
from .saved import MANIFEST, MANIFEST_FORMAT, StudyError
from .core import Study, StudyInterrupted, draw
from .summary import SUMMARY_SCORES, format_summary, summary
from .files import from_config, from_toml

__all__ = [
    "Chunk", "Condition", "DATA_FILE", "MANIFEST", "MANIFEST_FORMAT", "MAX_RUNS",
    "MAX_STREAM_CHARACTERS", "PlannedRun", "SCORE_COLUMNS", "SUMMARY_SCORES", "Size", "Study",
    "StudyError", "StudyInterrupted", "StudyTables", "TABLES", "draw", "execute", "format_summary",
    "from_config", "from_toml", "record_ends", "sha256", "summary",
]
