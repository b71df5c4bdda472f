"""The study module as it was before studies were cut into chunks (kept
as it was, its imports aside), for the study benchmark to measure side by
side with today's: studies, simulated subjects x a parameter grid x
conditions, scored against the words of the language.

A study is a list of conditions (a stream with its gold lists), base
parameters, a grid of parameter values and a number of subjects.  It makes
one run for every condition, every cell of the grid and every subject, in
that order, numbered from 1:

    study = Study([Condition.artificial("continuous", WORDS, 1200, seed=7)],
                  Params(decay=0.02, ...), grid={"decay": [0.01, 0.02, 0.05]},
                  subjects=30)
    tables = study.run()                 # every core of this machine
    tables = study.run(client=client)    # a Dask cluster: the same tables
    study.save("out")                    # CSV tables and study.json
    again = Study.load("out")

Subject n gets the seed first_seed + (n - 1) x seed_step (1, 2, 3, ... by
default; see `unitlearn.seeds`) in every condition and cell, so a subject is
the same simulated learner across conditions, and any run can be redone
alone (`study.rerun(run)`) with the same bytes wherever it ran.  Seeds that
give two subjects the same generator start are refused when the study is
made.

Runs go on threads over the in-memory engine, which releases the
interpreter's lock while it works; the thread that runs the study does each
run's Python work (its rows, as plain lists made into tables once at the end;
the parameter files are made once per condition and cell).  With a Dask client
each run is a task, made and scored on a worker, which must be able to
import unitlearn.  A run's rows come from its result bytes and the units its
steps took, and are gathered in run order: the tables do not depend on where
or in what order the runs went.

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
  lexicon_recall, lexicon_f, then token, type and boundary precision,
  recall and F of the segmentation (see `unitlearn.evaluate`);
- segmentation: run, tenth and the nine segmentation scores per tenth.
"""

from __future__ import annotations

import concurrent.futures
import dataclasses
import functools
import hashlib
import itertools
import json
import os
import sys
from collections.abc import Mapping, Sequence
from dataclasses import dataclass, field
from pathlib import Path

import numpy as np
import pandas as pd

from unitlearn import evaluate, seeds

DATA_FILE = "stream.txt"
TABLES = ("runs", "lexicons", "curves", "items", "scores", "segmentation")
MANIFEST = "study.json"
MANIFEST_FORMAT = 1

# Fields of the parameter file that a study sets itself.
_SET_BY_STUDY = {"data_file", "seed", "targets", "report_mode"}


def _unitlearn():
    # The package itself, imported late: this module is part of it.
    import unitlearn
    return unitlearn


def sha256(data: bytes) -> str:
    return hashlib.sha256(data).hexdigest()


# --- Conditions -------------------------------------------------------------


def record_ends(stream: bytes) -> tuple[int, ...]:
    """The item positions where the stream's records end, read as a run reads
    them: a "/" right after an item's "/" ends the record; a byte 26 ends
    the stream."""
    stop = stream.find(b"\x1a")
    if stop >= 0:
        stream = stream[:stop]
    ends, items, at = [], 0, 0
    while True:
        slash = stream.find(b"/", at)
        if slash < 0:
            return tuple(ends)
        items += 1
        at = slash + 1
        if stream[at:at + 1] == b"/":
            ends.append(items)
            at += 1


@dataclass(frozen=True)
class Condition:
    """A stream and its gold lists.

    `stream`: the data file's bytes.  `words`, `part_words`, `nonwords`: the
    gold units (texts such as "bi/ku/ta/").  `tokens`: the gold segmentation,
    the stream's word tokens in order (empty: no segmentation scores).
    `made_by`: how the condition was made, kept in the manifest.
    """

    name: str
    stream: bytes
    words: tuple[str, ...]
    part_words: tuple[str, ...] = ()
    nonwords: tuple[str, ...] = ()
    tokens: tuple[str, ...] = ()
    made_by: Mapping = field(default_factory=dict)

    def __post_init__(self):
        from unitlearn.params import require_text, require_texts
        require_text(self.name, "name")
        for name in ("words", "part_words", "nonwords", "tokens"):
            object.__setattr__(self, name, require_texts(getattr(self, name), name))
        if isinstance(self.stream, str):
            object.__setattr__(self, "stream", self.stream.encode("utf-8", "surrogateescape"))
        elif not isinstance(self.stream, bytes):
            raise TypeError(f"stream is the data file's bytes or its text (str), not "
                            f"{type(self.stream).__name__}")

    @property
    def gold(self) -> dict[str, tuple[str, ...]]:
        return {"word": self.words, "part-word": self.part_words, "nonword": self.nonwords}

    @property
    def targets(self) -> list[tuple[str, str]]:
        """(unit, kind) of every gold unit, words first, each unit once."""
        seen, out = set(), []
        for kind, units in self.gold.items():
            for unit in units:
                if unit not in seen:
                    seen.add(unit)
                    out.append((unit, kind))
        return out

    @functools.cached_property
    def record_ends(self) -> tuple[int, ...]:
        return record_ends(self.stream)

    @functools.cached_property
    def gold_stream(self) -> evaluate.GoldStream:
        """The gold segmentation made ready for scoring."""
        return evaluate.GoldStream(self.tokens, self.record_ends)

    @functools.cached_property
    def kinds(self) -> dict[str, str]:
        return dict(self.targets)

    @classmethod
    def artificial(cls, name: str, words: Sequence, tokens: int, seed: int, *,
                   no_immediate_repeat: bool = True, record_words: int | None = None,
                   nonwords: int | None = None) -> "Condition":
        """A stream of the classic design from `unitlearn.streams`:
        `tokens` word tokens drawn from `words` (each a list of syllables or
        a unit text) by the generator seeded with `seed`, cut into records
        of `record_words` words (None: one continuous record); `nonwords`
        nonwords chosen (None: as many as words)."""
        streams = _unitlearn().streams
        language = streams.artificial_language(
            streams.word_list(words), tokens, seed, no_immediate_repeat=no_immediate_repeat,
            record_words=record_words, nonwords=nonwords)
        made_by = {"artificial_language": {
            "words": [w if isinstance(w, str) else list(w) for w in words],
            "tokens": tokens, "seed": seed, "no_immediate_repeat": no_immediate_repeat,
            "record_words": record_words, "nonwords": nonwords}}
        return cls.from_language(name, language, made_by=made_by)

    @classmethod
    def from_language(cls, name: str, language, made_by: Mapping | None = None) -> "Condition":
        """A condition from what `unitlearn.streams` returns: an artificial
        language, or a text with its gold segmentation (whose gold words
        are then its distinct tokens)."""
        tokens = _units(_field(language, "tokens", ()))
        words = _units(_field(language, "words", ())) or list(dict.fromkeys(tokens))
        return cls(name=name, stream=_stream_bytes(language), words=tuple(words),
                   part_words=tuple(_units(_field(language, "part_words", ()))),
                   nonwords=tuple(_units(_field(language, "nonwords", ()))),
                   tokens=tuple(tokens), made_by=dict(made_by or {}))


def _field(obj, name, default):
    if isinstance(obj, Mapping):
        return obj.get(name, default)
    return getattr(obj, name, default)


def _stream_bytes(language) -> bytes:
    stream = _field(language, "stream", None)
    if stream is None:
        stream = _field(language, "data", b"")
    return stream.encode("utf-8", "surrogateescape") if isinstance(stream, str) else bytes(stream)


def _units(values) -> list[str]:
    """Unit texts from texts, lists of items, or a table with a unit column."""
    if isinstance(values, pd.DataFrame):
        column = "unit" if "unit" in values.columns else values.columns[0]
        values = values[column].tolist()
    elif isinstance(values, Mapping):
        values = list(values)
    out = []
    for v in values:
        if isinstance(v, bytes):
            v = v.decode("utf-8", "surrogateescape")
        out.append(v if isinstance(v, str) else "".join(f"{i}/" for i in v))
    return out


# --- Runs -------------------------------------------------------------------


@dataclass(frozen=True)
class PlannedRun:
    """One run of a study: everything a worker needs besides the condition."""

    run: int
    condition: str
    cell: tuple[tuple[str, object], ...]
    subject: int
    seed: int
    params: object  # unitlearn.Params
    top_k: int
    lexicon_threshold: float | None
    lexicon_top: int | None


@dataclass
class StudyTables:
    runs: pd.DataFrame
    lexicons: pd.DataFrame
    curves: pd.DataFrame
    items: pd.DataFrame
    scores: pd.DataFrame
    segmentation: pd.DataFrame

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


SCORE_COLUMNS = ("words_in_top_k", "word_minus_part_word", "lexicon_precision",
                 "lexicon_recall", "lexicon_f", *evaluate.SEGMENTATION_METRICS)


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
    return {"runs": run_row, "lexicons": lexicon, "curves": curves, "items": items,
            "scores": scores, "segmentation": segmentation}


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
}
_TEXT_COLUMNS = {"runs": ("condition", "failure", "result_sha256"), "lexicons": ("unit",),
                 "curves": ("target", "kind"), "items": ("kind", "unit")}


def _typed(tables: StudyTables) -> StudyTables:
    """One column type per column, whether made or read back from CSV."""
    for name in TABLES:
        frame = getattr(tables, name)
        for column, kind in _TYPES[name].items():
            if column in frame.columns:
                frame[column] = frame[column].astype(kind)
        for column in _TEXT_COLUMNS.get(name, ()):
            if column in frame.columns:
                frame[column] = frame[column].astype(object).where(
                    frame[column].notna(), "").astype(str)
        setattr(tables, name, frame.reset_index(drop=True))
    return tables


class _Bar:
    """A one-line progress bar on standard error, when it is a terminal;
    stepped by the thread that runs the study."""

    def __init__(self, total: int, show: bool | None):
        self.total, self.done = total, 0
        self.show = sys.stderr.isatty() if show is None else show

    def step(self) -> None:
        self.done += 1
        if self.show:
            filled = 30 * self.done // max(1, self.total)
            sys.stderr.write(f"\r[{'#' * filled}{'.' * (30 - filled)}] "
                             f"{self.done}/{self.total} runs")
            if self.done == self.total:
                sys.stderr.write("\n")
            sys.stderr.flush()


# --- The study --------------------------------------------------------------


class Study:
    """Conditions x a parameter grid x subjects; see the module's notes."""

    def __init__(self, conditions: Sequence[Condition], params=None,
                 grid: Mapping[str, Sequence] | None = None, subjects: int = 1, *,
                 first_seed: int = 1, seed_step: int = 1, top_k: int | None = None,
                 lexicon_threshold: float | None = None, lexicon_top: int | None = None,
                 name: str = "study"):
        unitlearn = _unitlearn()
        self.name = name
        self.conditions = list(conditions)
        self.params = params if params is not None else unitlearn.Params()
        self.grid = {k: list(v) for k, v in (grid or {}).items()}
        self.subjects = int(subjects)
        self.first_seed, self.seed_step = int(first_seed), int(seed_step)
        self.top_k = top_k
        self.lexicon_threshold, self.lexicon_top = lexicon_threshold, lexicon_top
        self.tables: StudyTables | None = None
        self._check()
        self._runs = self._plan()

    def _check(self) -> None:
        if not self.conditions:
            raise ValueError("a study needs at least one condition")
        names = [c.name for c in self.conditions]
        if len(set(names)) != len(names):
            raise ValueError(f"two conditions share a name: {names}")
        if self.subjects < 1:
            raise ValueError(f"a study needs at least one subject, not {self.subjects}")
        fields = {f.name for f in dataclasses.fields(self.params)}
        for key, values in self.grid.items():
            if key not in fields:
                raise ValueError(f"grid: {key!r} is no parameter (the parameters: "
                                 f"{', '.join(sorted(fields - _SET_BY_STUDY))})")
            if key in _SET_BY_STUDY:
                raise ValueError(f"grid: {key!r} is set by the study itself")
            if not values:
                raise ValueError(f"grid: {key!r} has no values")
        seeds.check_distinct({f"subject {n}": self.seed_of(n)
                              for n in range(1, self.subjects + 1)})

    def seed_of(self, subject: int) -> int:
        """The seed of subject `subject` (from 1): first_seed + (subject - 1)
        x seed_step."""
        return seeds.subject_seed(subject, self.first_seed, self.seed_step)

    @property
    def cells(self) -> list[dict]:
        """The cells of the grid, the last parameter varying fastest."""
        keys = list(self.grid)
        return [dict(zip(keys, values)) for values in itertools.product(*self.grid.values())]

    def _plan(self) -> list[PlannedRun]:
        planned = []
        for condition in self.conditions:
            targets = [unit for unit, _ in condition.targets]
            for cell in self.cells:
                for subject in range(1, self.subjects + 1):
                    seed = self.seed_of(subject)
                    params = dataclasses.replace(
                        self.params, **cell, data_file=DATA_FILE, seed=seed,
                        report_mode=2, targets=targets)
                    if getattr(params, "stream_length", None) is None:
                        params = dataclasses.replace(params, stream_length=len(condition.stream))
                    planned.append(PlannedRun(
                        run=len(planned) + 1, condition=condition.name,
                        cell=tuple(cell.items()), subject=subject, seed=seed, params=params,
                        top_k=self.top_k if self.top_k is not None else len(condition.words),
                        lexicon_threshold=self.lexicon_threshold,
                        lexicon_top=self.lexicon_top))
        return planned

    @property
    def planned(self) -> list[PlannedRun]:
        """Every run of the study, in run order."""
        return list(self._runs)

    def condition(self, name: str) -> Condition:
        return next(c for c in self.conditions if c.name == name)

    def rerun(self, run: int):
        """Redoes run `run` alone; returns its unitlearn Result (the same
        bytes as in the study: compare sha256(result.raw) with the runs
        table's result_sha256)."""
        job = self._runs[run - 1]
        return _unitlearn().run(job.params, self.condition(job.condition).stream)

    def run(self, jobs: int | None = None, *, client=None,
            progress: bool | None = None) -> StudyTables:
        """Makes every run and returns the tables (also kept as `tables`).

        Without `client`, on `jobs` threads (None: one per core).  With a
        dask.distributed `client`, each run is a task of its cluster.
        `progress`: a bar on standard error (None: when it is a terminal).
        """
        bar = _Bar(len(self._runs), progress)
        if client is not None:
            outputs = self._run_dask(client, bar)
        else:
            outputs = self._run_threads(jobs or os.cpu_count() or 1, bar)
        self.tables = _combine(outputs, list(self.grid))
        return self.tables

    def parameter_files(self) -> list[bytes]:
        """The parameter file of every run, in run order: the bytes of
        `params.to_prm()`, made once per condition and cell, as the runs of
        one differ only in their seed."""
        number_text = _unitlearn().params.number_text
        parts: dict[int, tuple[bytes, bytes]] = {}
        out = []
        for job in self._runs:
            # Plan order: condition, cell, then subject.
            group = (job.run - 1) // self.subjects
            if group not in parts:
                prm = job.params.to_prm()
                # The seed is the third line; the data file's name and the
                # report mode before it hold no line end.
                at = prm.index(b"\r\n", prm.index(b"\r\n") + 2) + 2
                parts[group] = (prm[:at], prm[prm.index(b"\r\n", at) + 2:])
            head, tail = parts[group]
            out.append(head + number_text(job.params.seed).encode() + b"\r\n" + tail)
        return out

    def _run_threads(self, jobs: int, bar: _Bar) -> list[dict]:
        # The threads only run the engine; this thread does the Python work
        # of every run (its rows as it ends).  Python on many threads at once
        # mostly waits for the interpreter lock: with the rows made on the
        # threads, the bundled study ran at a third of the speed on 15.
        by_name = {c.name: c for c in self.conditions}
        outputs = []
        with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
            futures = [pool.submit(_engine, job, prm, by_name[job.condition].stream)
                       for job, prm in zip(self._runs, self.parameter_files())]
            for future in concurrent.futures.as_completed(futures):
                job, outcome, recorder = future.result()
                outputs.append(_rows(job, by_name[job.condition], outcome, recorder))
                bar.step()
        return outputs

    def _run_dask(self, client, bar: _Bar) -> list[dict]:
        from distributed import as_completed

        shared = {c.name: client.scatter(c, broadcast=True, hash=False)
                  for c in self.conditions}
        futures = [client.submit(execute, job, shared[job.condition], pure=False)
                   for job in self._runs]
        outputs = []
        for future in as_completed(futures):
            outputs.append(future.result())
            bar.step()
        return outputs

    # --- Saving and loading ---

    def manifest(self) -> dict:
        """What study.json holds: enough to check the study and redo it."""
        version = _unitlearn().__version__
        return {
            "format": MANIFEST_FORMAT,
            "name": self.name,
            "program_version": version,
            "subjects": self.subjects,
            "seed_rule": {"first_seed": self.first_seed, "seed_step": self.seed_step,
                          "seed": "first_seed + (subject - 1) * seed_step"},
            "params": _params_json(self.params),
            "grid": self.grid,
            "evaluation": {"top_k": self.top_k, "lexicon_threshold": self.lexicon_threshold,
                           "lexicon_top": self.lexicon_top},
            "conditions": [{
                "name": c.name, "stream": f"conditions/{_safe(c.name)}.txt",
                "stream_bytes": len(c.stream), "stream_sha256": sha256(c.stream),
                "gold": f"conditions/{_safe(c.name)}.gold.json",
                "gold_sha256": sha256(_gold_json(c)),
                "words": list(c.words), "part_words": list(c.part_words),
                "nonwords": list(c.nonwords), "made_by": c.made_by,
            } for c in self.conditions],
            "runs": len(self._runs),
        }

    def save(self, directory: str | os.PathLike) -> Path:
        """Writes the tables as CSV, the conditions' streams and gold lists,
        and study.json into `directory` (made when missing)."""
        if self.tables is None:
            raise ValueError("the study has not been run")
        out = Path(directory)
        (out / "conditions").mkdir(parents=True, exist_ok=True)
        for c in self.conditions:
            (out / "conditions" / f"{_safe(c.name)}.txt").write_bytes(c.stream)
            (out / "conditions" / f"{_safe(c.name)}.gold.json").write_bytes(_gold_json(c))
        manifest = self.manifest()
        manifest["tables"] = {}
        for name in TABLES:
            # Units are bytes seen as UTF-8, undecodable ones as surrogates:
            # written back as the same bytes.
            data = getattr(self.tables, name).to_csv(index=False, lineterminator="\n")
            data = data.encode("utf-8", "surrogateescape")
            (out / f"{name}.csv").write_bytes(data)
            manifest["tables"][name] = {"file": f"{name}.csv", "sha256": sha256(data)}
        (out / MANIFEST).write_text(json.dumps(manifest, indent=2) + "\n",
                                    encoding="utf-8")
        return out

    @classmethod
    def load(cls, directory: str | os.PathLike) -> "Study":
        """The study saved in `directory`, with its tables; raises ValueError
        when a stream, gold list or table no longer matches its checksum."""
        root = Path(directory)
        manifest = json.loads((root / MANIFEST).read_text(encoding="utf-8"))
        if manifest.get("format") != MANIFEST_FORMAT:
            raise ValueError(f"{root / MANIFEST}: not a study manifest of format {MANIFEST_FORMAT}")
        conditions = []
        for entry in manifest["conditions"]:
            stream = _checked(root / entry["stream"], entry["stream_sha256"])
            gold = json.loads(_checked(root / entry["gold"], entry["gold_sha256"]))
            conditions.append(Condition(
                name=entry["name"], stream=stream, words=gold["words"],
                part_words=gold["part_words"], nonwords=gold["nonwords"],
                tokens=gold["tokens"], made_by=entry.get("made_by", {})))
        unitlearn = _unitlearn()
        params = unitlearn.Params(**manifest["params"])
        evaluation = manifest["evaluation"]
        study = cls(conditions, params, manifest["grid"], manifest["subjects"],
                    first_seed=manifest["seed_rule"]["first_seed"],
                    seed_step=manifest["seed_rule"]["seed_step"],
                    top_k=evaluation["top_k"], lexicon_threshold=evaluation["lexicon_threshold"],
                    lexicon_top=evaluation["lexicon_top"], name=manifest["name"])
        if "tables" in manifest:
            frames = {}
            for name in TABLES:
                entry = manifest["tables"][name]
                data = _checked(root / entry["file"], entry["sha256"])
                frames[name] = _read_csv(data, name)
            study.tables = _typed(StudyTables(**frames))
        return study


def _read_csv(data: bytes, name: str) -> pd.DataFrame:
    import io
    text_columns = {c: str for c in _TEXT_COLUMNS.get(name, ())}
    return pd.read_csv(io.BytesIO(data), dtype=text_columns, keep_default_na=False,
                       na_values={c: [""] for c in _TYPES[name]}, encoding="utf-8",
                       encoding_errors="surrogateescape",
                       float_precision="round_trip")


def _checked(path: Path, digest: str) -> bytes:
    data = path.read_bytes()
    if sha256(data) != digest:
        raise ValueError(f"{path}: its checksum is not the one in {MANIFEST}: "
                         f"the file changed since the study was saved")
    return data


def _gold_json(c: Condition) -> bytes:
    return (json.dumps({"words": list(c.words), "part_words": list(c.part_words),
                        "nonwords": list(c.nonwords), "tokens": list(c.tokens)},
                       ensure_ascii=True) + "\n").encode("ascii")


def _params_json(params) -> dict:
    out = {}
    for f in dataclasses.fields(params):
        if f.name in _SET_BY_STUDY:
            continue
        value = getattr(params, f.name)
        out[f.name] = value if not isinstance(value, tuple) else list(value)
    return out


def _safe(name: str) -> str:
    return "".join(ch if ch.isalnum() or ch in "-_." else "_" for ch in name)


# --- Summary ----------------------------------------------------------------

# The scores' names as the package gives them today (its tables take them
# from unitlearn.evaluate).
SUMMARY_SCORES = (("words_in_top_k", "words in top k"), ("lexicon_f", "lexicon F"),
                  ("token_fscore", "token F"), ("type_fscore", "type F"),
                  ("boundary_noedge_fscore", "boundary F"))


def summary(tables: StudyTables, grid_names: Sequence[str]) -> pd.DataFrame:
    """Per condition and grid cell: the number of runs and, for each score of
    SUMMARY_SCORES, its mean and standard error across subjects (columns
    <score>_mean and <score>_se)."""
    from unitlearn.plot import mean_se

    joined = tables.runs[["run", "condition", *grid_names]].merge(tables.scores, on="run")
    rows = []
    by = ["condition", *grid_names]
    for key, group in joined.groupby(by, sort=False):
        key = key if isinstance(key, tuple) else (key,)
        row = dict(zip(by, key))
        row["runs"] = len(group)
        for column, _ in SUMMARY_SCORES:
            row[f"{column}_mean"], row[f"{column}_se"] = mean_se(group[column])
        rows.append(row)
    return pd.DataFrame(rows)


def format_summary(table: pd.DataFrame, grid_names: Sequence[str], top_k: str = "k") -> str:
    """The summary as a plain text table, each score as mean ± SE."""
    heads = ["condition", *grid_names, "runs"] + [
        label.replace(" k", f" {top_k}") for _, label in SUMMARY_SCORES]
    lines = []
    for row in table.itertuples(index=False):
        values = row._asdict()
        cells = [str(values["condition"]), *[f"{values[g]}" for g in grid_names],
                 str(values["runs"])]
        cells += [f"{values[f'{c}_mean']:.3f} ± {values[f'{c}_se']:.3f}"
                  for c, _ in SUMMARY_SCORES]
        lines.append(cells)
    widths = [max(len(h), *(len(r[i]) for r in lines)) for i, h in enumerate(heads)]
    out = ["  ".join(h.ljust(w) for h, w in zip(heads, widths)),
           "  ".join("-" * w for w in widths)]
    out += ["  ".join(c.ljust(w) for c, w in zip(r, widths)) for r in lines]
    return "\n".join(out)


# --- The study file ---------------------------------------------------------


def from_toml(path: str | os.PathLike) -> Study:
    """The study a TOML file describes (see the README's "Studies")."""
    import tomllib

    path = Path(path)
    with open(path, "rb") as f:
        config = tomllib.load(f)
    return from_config(config, path.parent, where=str(path))


def from_config(config: Mapping, base: Path = Path("."), where: str = "study") -> Study:
    unitlearn = _unitlearn()
    known = {"study", "params", "grid", "language", "condition", "evaluation"}
    unknown = set(config) - known
    if unknown:
        raise ValueError(f"{where}: unknown tables {sorted(unknown)} (known: {sorted(known)})")
    head = dict(config.get("study", {}))
    evaluation = dict(config.get("evaluation", {}))
    for table, given, allowed in (
            ("study", head, {"name", "subjects", "first_seed", "seed_step"}),
            ("evaluation", evaluation, {"top_k", "lexicon_threshold", "lexicon_top"})):
        if set(given) - allowed:
            raise ValueError(f"{where}: [{table}] unknown keys {sorted(set(given) - allowed)} "
                             f"(known: {sorted(allowed)})")
    fields = {f.name for f in dataclasses.fields(unitlearn.Params)}
    base_params = dict(config.get("params", {}))
    for key in base_params:
        if key not in fields or key in _SET_BY_STUDY:
            raise ValueError(f"{where}: [params] {key!r} is no parameter a study may set")
    params = unitlearn.Params(**base_params)
    language = dict(config.get("language", {}))
    conditions = []
    for own in config.get("condition", []):
        own = dict(own)
        name = own.pop("name", None)
        if not name:
            raise ValueError(f"{where}: every [[condition]] needs a name")
        conditions.append(_condition(name, own, language, base, where))
    return Study(conditions, params, config.get("grid", {}), head.pop("subjects", 1),
                 first_seed=head.pop("first_seed", 1), seed_step=head.pop("seed_step", 1),
                 name=head.pop("name", Path(where).stem),
                 top_k=evaluation.pop("top_k", None),
                 lexicon_threshold=evaluation.pop("lexicon_threshold", None),
                 lexicon_top=evaluation.pop("lexicon_top", None))


_TEXT_KEYS = ("items", "item_sep", "word_sep", "records")


def _condition(name: str, own: dict, language: dict, base: Path, where: str) -> Condition:
    """A [[condition]] table (`own`) over the [language] defaults."""
    entry = {**language, **own}
    if "text" in entry:
        streams = _unitlearn().streams
        unknown = set(own) - {"text", *_TEXT_KEYS}
        if unknown:
            raise ValueError(f"{where}: condition {name!r}: unknown keys {sorted(unknown)} "
                             f"for a text (known: text, {', '.join(_TEXT_KEYS)})")
        text_path = base / entry.pop("text")
        lines = text_path.read_text(encoding="utf-8").splitlines()
        kwargs = {k: entry[k] for k in _TEXT_KEYS if k in entry}
        made = streams.from_text(lines, **kwargs)
        return Condition.from_language(name, made, made_by={"from_text": {
            "file": str(text_path), **kwargs}})
    try:
        words = entry.pop("words")
        tokens = entry.pop("tokens")
        seed = entry.pop("seed")
    except KeyError as missing:
        raise ValueError(f"{where}: condition {name!r} needs {missing.args[0]!r} "
                         f"(or a text file: text = \"...\")") from None
    record_words = entry.pop("record_words", None) or None
    condition = Condition.artificial(name, words, tokens, seed,
                                     no_immediate_repeat=entry.pop("no_immediate_repeat", True),
                                     record_words=record_words,
                                     nonwords=entry.pop("nonwords", None) or None)
    if entry:
        raise ValueError(f"{where}: condition {name!r}: unknown keys {sorted(entry)}")
    return condition

