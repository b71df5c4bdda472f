"""The study's tables: their columns and types in one place, the tables of
a study (in memory, or read from a directory when first used); the columns
of chunks are joined into tables by `joiner`.

Also the per-run rows of the plain scoring (`_engine`, `_rows`, `_combine`),
which `scoring.run_batch` uses in its plain form.
"""

from __future__ import annotations

import itertools
from collections.abc import Callable, Sequence

import numpy as np
import pandas as pd

from .. import evaluate, test_phase
from .conditions import DATA_FILE, Condition, _unitlearn, sha256
from .plan import PlannedRun

TABLES = ("runs", "lexicons", "curves", "items", "scores", "segmentation", "trials",
          "test_scores")
SCORE_COLUMNS = ("words_in_top_k", "word_minus_part_word", "lexicon_precision",
                 "lexicon_recall", "lexicon_f", *evaluate.SEGMENTATION_METRICS)


def renamed(name: str, frame: pd.DataFrame) -> pd.DataFrame:
    """Table `name` as read from a study saved under the scores' old names
    (evaluate.OLD_SCORE_NAMES), in today's columns: the old columns renamed,
    and the scores they did not have (boundary_all) missing (NaN), in their
    place.  A table in today's columns comes back as it is."""
    if name not in ("scores", "segmentation") or not set(frame.columns) & set(
            evaluate.OLD_SCORE_NAMES):
        return frame
    frame = frame.rename(columns=evaluate.OLD_SCORE_NAMES)
    ordered = [c for c in columns(name) if c in frame.columns or c in evaluate.NEW_SCORES]
    extra = [c for c in frame.columns if c not in ordered]
    return frame.reindex(columns=[*ordered, *extra])


def columns(name: str, grid_names: Sequence[str] = ()) -> list[str]:
    """The columns of table `name`, in order."""
    if name == "runs":
        return ["run", "condition", *grid_names, "subject", "seed", "status", "failure",
                "complete", "lexicon_size", "steps", "result_sha256"]
    return list(_COLUMNS[name])


_COLUMNS = {
    "lexicons": ("run", "rank", "unit", "weight"),
    "curves": ("run", "target", "kind", "tenth", "value"),
    "items": ("run", "kind", "unit", "rank", "weight"),
    "scores": ("run", *SCORE_COLUMNS),
    "segmentation": ("run", "tenth", *evaluate.SEGMENTATION_METRICS),
    "trials": test_phase.TRIAL_COLUMNS,
    "test_scores": test_phase.SCORE_COLUMNS,
}


class StudyTables:
    """The tables of a study as DataFrames: runs, lexicons, curves, items,
    scores, segmentation, trials and test_scores (empty when not given: a
    study without a test phase).  Tables read from a directory are read
    when first used (`load(name)` gives the loader)."""

    def __init__(self, runs=None, lexicons=None, curves=None, items=None, scores=None,
                 segmentation=None, trials=None, test_scores=None, *,
                 loader: Callable[[str], pd.DataFrame] | None = None):
        if loader is None and (trials is None or test_scores is None):
            empty_trials, empty_scores = test_phase.tables([])
            trials = empty_trials if trials is None else trials
            test_scores = empty_scores if test_scores is None else test_scores
        self._frames = {"runs": runs, "lexicons": lexicons, "curves": curves, "items": items,
                        "scores": scores, "segmentation": segmentation, "trials": trials,
                        "test_scores": test_scores}
        self._loader = loader
        if loader is None and any(f is None for f in self._frames.values()):
            raise TypeError("StudyTables needs every table, or a loader")

    def _get(self, name: str) -> pd.DataFrame:
        frame = self._frames[name]
        if frame is None:
            frame = self._frames[name] = self._loader(name)
        return frame

    def loaded(self, name: str) -> bool:
        return self._frames[name] is not None

    def differences(self, other: "StudyTables") -> list[str]:
        """How the tables differ from `other`'s: one message per table that
        differs in a column, a type or a value (compared exactly)."""
        from pandas.testing import assert_frame_equal

        out = []
        for name in TABLES:
            try:
                assert_frame_equal(getattr(self, name), getattr(other, name), check_exact=True)
            except AssertionError as error:
                out.append(f"{name}: {error}")
        return out

    def equals(self, other: "StudyTables") -> bool:
        return not self.differences(other)


def _table_property(name):
    def get(self):
        return self._get(name)

    def put(self, frame):
        self._frames[name] = frame
    return property(get, put, doc=f"The {name} table.")


for _name in TABLES:
    setattr(StudyTables, _name, _table_property(_name))


# --- The plain per-run rows (used by scoring.run_batch's plain form) ---------


def _engine(job: PlannedRun, parameter_file: bytes, stream: bytes):
    """The run itself, with the units of its steps and its last lexicon kept
    by the library: a Python call per step would have the threads queue for
    the interpreter lock.  Holds that lock only to start and to end."""
    native = _unitlearn()._native
    recorder = native.PerceptRecorder()
    outcome = native.run_files(parameter_file, {DATA_FILE.encode(): stream}, recorder,
                               None, None)
    return job, outcome, recorder


def execute(job: PlannedRun, condition: Condition) -> dict:
    """Makes one run and its rows of every table, as columns.  Runs wherever
    it is called: on a thread of this process or on a Dask worker."""
    _, outcome, recorder = _engine(job, job.params.to_prm(), condition.stream)
    return _rows(job, condition, outcome, recorder)


def _curve_values(raw: bytes, count: int) -> list[float]:
    """The values after the result file's last "curves" line: nothing but
    number lines follow it."""
    tail = raw[raw.rindex(b"curves\r\n") + len(b"curves\r\n"):]
    values = [float(line) for line in tail.split(b"\r\n") if line]
    if len(values) != count:
        raise ValueError(f"the result file holds {len(values)} curve values, not {count}")
    return values


def _rows(job: PlannedRun, condition: Condition, outcome: dict, recorder) -> dict:
    steps = recorder.steps()
    raw = bytes(outcome["result_file"] or b"")
    complete = bool(outcome["complete"])
    # The final lexicon is the one after the last step, with the weights as
    # the run held them; the result file writes them to 7 digits.
    final = recorder.lexicon() if complete else []
    ranking = evaluate.Ranking([u for u, _ in final], [w for _, w in final])
    size = len(ranking.units)
    run_row = {"run": job.run, "condition": job.condition, **dict(job.cell),
               "subject": job.subject, "seed": job.seed, "status": int(outcome["status"]),
               "failure": outcome["report"] if outcome["status"] else "", "complete": complete,
               "lexicon_size": size, "steps": len(steps), "result_sha256": sha256(raw)}
    lexicon = {"run": [job.run] * size, "rank": list(range(1, size + 1)),
               "unit": ranking.units, "weight": ranking.weights}

    curves = {"run": [], "target": [], "kind": [], "tenth": [], "value": []}
    if complete:
        targets = list(job.params.targets)
        curves = {"run": [job.run] * (10 * len(targets)),
                  "target": [t for t in targets for _ in range(10)],
                  "kind": [condition.kinds.get(t, "") for t in targets for _ in range(10)],
                  "tenth": list(range(1, 11)) * len(targets),
                  "value": _curve_values(raw, 10 * len(targets))}

    items = {"run": [], "kind": [], "unit": [], "rank": [], "weight": []}
    for kind, units in condition.gold.items():
        for unit in units:
            rank, weight = ranking.place.get(unit, (pd.NA, 0.0))
            for column, value in zip(items, (job.run, kind, unit, rank, weight)):
                items[column].append(value)

    scores = {"run": job.run,
              "words_in_top_k": evaluate.words_in_top(ranking, condition.words, job.top_k),
              "word_minus_part_word": evaluate.word_minus_part_word(
                  ranking, condition.words, condition.part_words)}
    if job.lexicon_top is not None:
        scores.update(evaluate.lexicon_scores(ranking, condition.words, top=job.lexicon_top))
    else:
        threshold = job.lexicon_threshold
        if threshold is None:
            threshold = float(job.params.threshold)
        scores.update(evaluate.lexicon_scores(ranking, condition.words, threshold=threshold))
    segmentation = None
    if condition.tokens and steps:
        tenths = evaluate.step_tenths([read for read, _ in steps],
                                      float(job.params.stream_length))
        overall, rows = evaluate.segmentation_rows([us for _, us in steps], tenths,
                                                   condition.gold_stream)
        scores.update(overall)
        segmentation = [(job.run, *row) for row in rows]
    for column in SCORE_COLUMNS:
        scores.setdefault(column, float("nan"))
    tested = _test_rows(job, final) if complete and job.trials else None
    return {"runs": run_row, "lexicons": lexicon, "curves": curves, "items": items,
            "scores": scores, "segmentation": segmentation, "tested": tested}


def _test_rows(job: PlannedRun, final) -> tuple[dict, dict]:
    """The run's test phase on its final lexicon: its trials and test
    scores.  The simulated choices are seeded by the run's seed."""
    outcome = test_phase.run_test(
        final, job.trials, job.test_rule, job.test_tau, threshold=float(job.params.threshold),
        max_items=float(job.params.max_items), seed=job.seed)
    return (test_phase.trial_rows(job.run, job.trials, outcome),
            test_phase.score_rows(job.run, job.trials, outcome))


def _combine(outputs: list[dict], grid_names: Sequence[str]) -> StudyTables:
    outputs = sorted(outputs, key=lambda o: o["runs"]["run"])
    runs = pd.DataFrame([o["runs"] for o in outputs],
                        columns=["run", "condition", *grid_names, "subject", "seed", "status",
                                 "failure", "complete", "lexicon_size", "steps",
                                 "result_sha256"])
    scores = pd.DataFrame([o["scores"] for o in outputs], columns=["run", *SCORE_COLUMNS])

    def columns(name, names):
        # Numbers as arrays of their type: pandas then has no objects to
        # look through.
        kinds = _TYPES[name]
        data = {}
        for c in names:
            values = list(itertools.chain.from_iterable(o[name][c] for o in outputs))
            kind = kinds.get(c)
            data[c] = np.array(values, dtype=kind) if kind in ("int64", "float64") else values
        return pd.DataFrame(data, columns=names)

    segmentation_columns = ["run", "tenth", *evaluate.SEGMENTATION_METRICS]
    segmented = [o["segmentation"] for o in outputs if o["segmentation"] is not None]
    segmentation_rows = [row for rows in segmented for row in rows]
    tables = StudyTables(
        runs=runs,
        lexicons=columns("lexicons", ["run", "rank", "unit", "weight"]),
        curves=columns("curves", ["run", "target", "kind", "tenth", "value"]),
        items=columns("items", ["run", "kind", "unit", "rank", "weight"]),
        scores=scores,
        segmentation=pd.DataFrame(segmentation_rows, columns=segmentation_columns)
        if segmented else pd.DataFrame(columns=segmentation_columns))
    tables.trials, tables.test_scores = test_phase.tables(
        o["tested"] for o in outputs if o.get("tested") is not None)
    return _typed(tables)


_TYPES = {
    "runs": {"run": "int64", "subject": "int64", "seed": "int64", "status": "int64",
             "complete": "bool", "lexicon_size": "int64", "steps": "int64"},
    "lexicons": {"run": "int64", "rank": "int64", "weight": "float64"},
    "curves": {"run": "int64", "tenth": "int64", "value": "float64"},
    "items": {"run": "int64", "rank": "Int64", "weight": "float64"},
    "scores": {"run": "int64", "words_in_top_k": "float64",
               **{c: "float64" for c in SCORE_COLUMNS[1:]}},
    "segmentation": {"run": "int64", "tenth": "int64",
                     **{c: "float64" for c in evaluate.SEGMENTATION_METRICS}},
    "trials": {"run": "int64", "p": "float64", "target_familiarity": "float64",
               "foil_familiarity": "float64", "chose_target": "bool"},
    "test_scores": {"run": "int64", "trials": "int64", "proportion_correct": "float64",
                    "simulated_correct": "float64", "discrimination": "float64"},
}
_TEXT_COLUMNS = {"runs": ("condition", "failure", "result_sha256"), "lexicons": ("unit",),
                 "curves": ("target", "kind"), "items": ("kind", "unit"),
                 "trials": ("test", "target", "foil"), "test_scores": ("test",)}


def _typed(tables: StudyTables) -> StudyTables:
    """One column type per column, whether made or read back from CSV."""
    for name in TABLES:
        setattr(tables, name, _typed_table(name, getattr(tables, name)))
    return tables


def _objects(values) -> np.ndarray:
    column = np.empty(len(values), dtype=object)
    column[:] = values
    return column


def _typed_table(name: str, frame: pd.DataFrame) -> pd.DataFrame:
    for column, kind in _TYPES[name].items():
        if column in frame.columns:
            frame[column] = frame[column].astype(kind)
    for column in _TEXT_COLUMNS.get(name, ()):
        if column in frame.columns:
            frame[column] = frame[column].astype(object).where(
                frame[column].notna(), "").astype(str)
    return frame.reset_index(drop=True)
