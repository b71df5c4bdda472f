"""A batch of a study's runs, made and scored where it runs, as columns.

`run_batch(jobs, condition, parameter_files)` makes the runs `jobs` (planned
runs of one condition, in run order; `parameter_files[i]` is the parameter
file of `jobs[i]`) over `condition.stream` and returns their rows of every
study table as columns:

    {table: {column: values}}   # table in study.TABLES, columns in table order

Number columns are numpy arrays of the table's column type, text columns
object arrays of str, items.rank a pandas IntegerArray (missing where a
unit is not in the final lexicon).  Concatenating the batches of a study in
run order gives its tables; the values are those the study's tables have
always held, so the CSV files keep their bytes.

The runs and everything they contribute to the tables (final lexicon, curve
values, item places, scores overall and per tenth, result checksums) are
made in the library (score/ in the C++ sources) on the calling thread,
without the interpreter lock, and come back as the batch's columns, joined
there (batches on many threads proceed in parallel); Python adds the
columns of the plan's own texts (condition, grid values, targets, gold
units) as whole arrays, a few steps a batch whatever its size.

A condition with a stream per subject (`stream_per_subject`) is made as
one batch per run of consecutive jobs of one subject, over that subject's
stream and gold lists.  Each run's test phase (`unitlearn.test_phase`) is
made from its final lexicon as the batch ends.

`run_batch_reference` is the plain form: each run through the engine with a
percept recorder, then scored in Python by `unitlearn.evaluate`.  It is the
slow reference the fast form is tested against, and the form taken for what
the fast one does not cover: a gold list that does not go through bytes and
back unchanged, a run whose units leave the gold stream (the reference then
raises its ValueError), or evaluation settings that are not numbers.
"""

from __future__ import annotations

import numbers
import operator
import weakref
from collections.abc import Sequence
from typing import NamedTuple

import numpy as np
import pandas as pd


class Part(NamedTuple):
    """A piece of a batch as the library makes it: jobs of one stream, with
    what the library takes for them (`native`: the condition, the jobs and
    their run numbers, as `_native.score_batch` takes them), or None when
    they go the plain way."""

    jobs: Sequence
    condition: object
    parameter_files: Sequence[bytes]
    native: tuple | None


def run_batch(jobs: Sequence, condition, parameter_files: Sequence[bytes], *,
              stop=None) -> dict:
    """The batch's columns of every table (see the module's notes).  `stop`:
    a unitlearn.StopSource that ends the batch's runs as a break does."""
    from . import _native

    parts = batch_parts(jobs, condition, parameter_files)
    return joined_columns([part_columns(p, _native.score_batch(*p.native, stop)
                                        if p.native else None) for p in parts])


def batch_parts(jobs: Sequence, condition, parameter_files: Sequence[bytes]) -> list[Part]:
    """The batch's parts: one, or with a stream per subject one per run of
    consecutive jobs of one subject (over that subject's stream)."""
    if getattr(condition, "stream_per_subject", False):
        parts, at = [], 0
        while at < len(jobs):
            end = at + 1
            while end < len(jobs) and jobs[end].subject == jobs[at].subject:
                end += 1
            parts += batch_parts(jobs[at:end], condition.for_subject(jobs[at].subject),
                                 parameter_files[at:end])
            at = end
        return parts or [Part(jobs, condition, parameter_files, None)]
    prepared = _prepared(condition) if jobs else None
    native_jobs = [_native_job(job, prm) for job, prm in zip(jobs, parameter_files)]
    native = (None if prepared is None or None in native_jobs
              else (prepared, native_jobs, [job.run for job in jobs]))
    return [Part(jobs, condition, parameter_files, native)]


def part_columns(part: Part, out: dict | None) -> dict:
    """A part's columns from what the library gave for it (`out`, as
    `_native.score_batch` gives it), or the plain way."""
    if out is None or out["needs_reference"]:
        return run_batch_reference(part.jobs, part.condition, part.parameter_files)
    return _columns(part.jobs, part.condition, out)


def joined_columns(pieces: list[dict]) -> dict:
    """The columns of a batch's parts, joined in run order."""
    if len(pieces) == 1:
        return pieces[0]
    return {table: {column: _joined([p[table][column] for p in pieces])
                    for column in columns}
            for table, columns in pieces[0].items()}


def _joined(pieces: list):
    """Columns of batches joined, each kept in its form."""
    first = pieces[0]
    if isinstance(first, np.ndarray):
        return np.concatenate(pieces)
    if isinstance(first, pd.arrays.IntegerArray):
        return pd.arrays.IntegerArray(np.concatenate([p._data for p in pieces]),
                                      np.concatenate([p._mask for p in pieces]))
    return [v for p in pieces for v in p]


def run_batch_reference(jobs: Sequence, condition, parameter_files: Sequence[bytes]) -> dict:
    """`run_batch` in its plain form: the slow reference."""
    from . import study

    outputs = []
    for job, prm in zip(jobs, parameter_files):
        _, outcome, recorder = study._engine(job, prm, condition.stream)
        outputs.append(study._rows(job, condition, outcome, recorder))
    grid_names = [name for name, _ in jobs[0].cell] if jobs else []
    tables = study._combine(outputs, grid_names)
    return columns_of(tables)


def columns_of(tables) -> dict:
    """The columns of StudyTables, as `run_batch` gives them."""
    from . import study

    out = {}
    for name in study.TABLES:
        frame = getattr(tables, name)
        out[name] = {c: (frame[c].array if frame[c].dtype == "Int64" else frame[c].to_numpy())
                     for c in frame.columns}
    return out


# --- The condition and the jobs, for the library -----------------------------

# Each condition's ScoringCondition (None for a condition the library
# cannot score exactly as the reference does) and the columns of its texts,
# by id while the condition lives.  Touched by every batch's thread: a
# race at worst makes an entry twice, alike.
_prepared_conditions: dict[int, tuple] = {}


def _held(condition) -> tuple:
    key = id(condition)
    held = _prepared_conditions.get(key)
    if held is None or held[0]() is not condition:
        held = (weakref.ref(condition, lambda _, key=key: _prepared_conditions.pop(key, None)),
                _prepare(condition), {})
        _prepared_conditions[key] = held
    return held


def _prepared(condition):
    return _held(condition)[1]


def _condition_columns(condition) -> dict:
    """The columns of a condition's texts that every batch of it repeats."""
    return _held(condition)[2]


def _bytes_of(texts) -> list[bytes] | None:
    """The texts as the bytes a run holds them in; None when one does not
    come back unchanged from those bytes (a lone surrogate, or escapes that
    make a valid UTF-8 sequence), as the reference compares texts, not
    bytes."""
    out = []
    for t in texts:
        try:
            b = t.encode("utf-8", "surrogateescape")
        except UnicodeEncodeError:
            return None
        if b.decode("utf-8", "surrogateescape") != t:
            return None
        out.append(b)
    return out


def _prepare(condition):
    from . import _native, study

    lists = [_bytes_of(texts) for texts in (condition.tokens, condition.words,
                                            condition.part_words, condition.nonwords)]
    if None in lists or set(condition.gold) - {"word", "part-word", "nonword"}:
        # The library places the three kinds; sub-units go the plain way.
        return None
    tokens, words, part_words, nonwords = lists
    return _native.ScoringCondition(study.DATA_FILE, condition.stream, tokens,
                                    list(condition.record_ends), words, part_words, nonwords)


def _native_job(job, parameter_file: bytes):
    """(parameter file, stream length, curve values, top k, by top,
    threshold, top) for the library; None when a setting is no number."""
    if not isinstance(job.top_k, numbers.Real):
        return None
    if job.lexicon_top is not None:
        try:
            top = operator.index(job.lexicon_top)
        except TypeError:
            return None
        # A slice [:top] of at most 996 units.
        by_top, threshold, top = True, 0.0, max(-2 ** 62, min(top, 2 ** 62))
    else:
        threshold = job.lexicon_threshold
        if threshold is None:
            threshold = float(job.params.threshold)
        if not isinstance(threshold, numbers.Real):
            return None
        by_top, threshold, top = False, float(threshold), 0
    return (bytes(parameter_file), float(job.params.stream_length), 10 * len(job.params.targets),
            float(job.top_k), by_top, threshold, top)


# --- The arrays as columns -----------------------------------------------------

def _objects(values) -> np.ndarray:
    out = np.empty(len(values), dtype=object)
    out[:] = values
    return out


def _grid_column(values: list):
    """A grid parameter's values as pandas infers a column of them."""
    kinds = set(map(type, values))
    if kinds <= {float} or kinds <= {int, float} and float in kinds:
        return np.array(values, dtype=np.float64)
    if kinds <= {int} and all(-2 ** 63 <= v < 2 ** 63 for v in values):
        return np.array(values, dtype=np.int64)
    column = pd.Series(values)
    return column.to_numpy() if column.dtype != object else _objects(column.tolist())


def _runs(jobs, condition, out, runs_n):
    grid_names = [name for name, _ in jobs[0].cell]
    made = out["runs"]
    runs = {"run": runs_n, "condition": _objects([str(job.condition) for job in jobs])}
    for k, name in enumerate(grid_names):
        runs[name] = _grid_column([job.cell[k][1] for job in jobs])
    runs.update({
        "subject": np.array([job.subject for job in jobs], dtype=np.int64),
        "seed": np.array([job.seed for job in jobs], dtype=np.int64)})
    runs.update(made)
    return runs


def _curves(jobs, condition, out, runs_n):
    made = out["curves"]
    complete = [job for job, done in zip(jobs, out["runs"]["complete"]) if done]
    held = {tuple(job.params.targets) for job in complete}
    if len(held) == 1:
        # The common case: every run of the batch has the condition's targets.
        targets = next(iter(held))
        target, kind = (_tiled(condition, ("curves", targets, which), column, len(complete))
                        for which, column in enumerate(_ten_each(targets, condition)))
    else:
        parts = [_ten_each(tuple(job.params.targets), condition) for job in complete]
        target = np.concatenate([t for t, _ in parts]) if parts else _objects([])
        kind = np.concatenate([k for _, k in parts]) if parts else _objects([])
    return {"run": made["run"], "target": target, "kind": kind, "tenth": made["tenth"],
            "value": made["value"]}


def _ten_each(targets: tuple, condition) -> tuple[np.ndarray, np.ndarray]:
    """A run's target and kind columns (ten rows a target), made once per
    condition and targets (the arrays are only read)."""
    made = _condition_columns(condition)
    key = ("curves", targets)
    held = made.get(key)
    if held is None:
        ten = [t for t in targets for _ in range(10)]
        held = made[key] = (_objects(ten), _objects([condition.kinds.get(t, "") for t in ten]))
    return held


def _tiled(condition, key: tuple, column: np.ndarray, times: int) -> np.ndarray:
    """`column` repeated `times` times, made once per condition and count
    (a study's batches have one or two sizes) and read-only, as it is
    shared."""
    made = _condition_columns(condition)
    key = ("tiled", *key, times)
    held = made.get(key)
    if held is None:
        held = np.tile(column, times)
        held.flags.writeable = False
        if len(made) < 256:
            made[key] = held
    return held


def _gold_columns(condition) -> tuple[np.ndarray, np.ndarray]:
    """A run's kind and unit columns of the items table."""
    made = _condition_columns(condition)
    held = made.get("items")
    if held is None:
        held = made["items"] = (
            _objects([kind for kind, units in condition.gold.items() for _ in units]),
            _objects([unit for units in condition.gold.values() for unit in units]))
    return held


def _items(jobs, condition, out, runs_n):
    made = out["items"]
    kinds, units = _gold_columns(condition)
    ranks = made["rank"]
    return {"run": made["run"], "kind": _tiled(condition, ("kind",), kinds, len(jobs)),
            "unit": _tiled(condition, ("unit",), units, len(jobs)),
            "rank": pd.arrays.IntegerArray(ranks, ranks == 0), "weight": made["weight"]}


def _scores(jobs, condition, out, runs_n):
    from . import study

    made = out["scores"]
    return {"run": made["run"], **dict(zip(study.SCORE_COLUMNS, made["scores"]))}


def _segmentation(jobs, condition, out, runs_n):
    from . import evaluate

    made = out["segmentation"]
    return {"run": made["run"], "tenth": made["tenth"],
            **dict(zip(evaluate.SEGMENTATION_METRICS, made["scores"]))}


def _lexicons(jobs, condition, out, runs_n):
    return out["lexicons"]


def _tests(jobs, condition, out, runs_n):
    """The test phase of each run that ended normally, on its final lexicon
    (unitlearn.test_phase, in the library without the lock), as the
    `trials` and `test_scores` columns."""
    from . import study, test_phase

    rows = []
    if any(job.trials for job in jobs):
        sizes = out["runs"]["lexicon_size"]
        ends = np.cumsum(sizes)
        units, weights = out["lexicons"]["unit"], out["lexicons"]["weight"]
        for k, job in enumerate(jobs):
            if out["runs"]["complete"][k] and job.trials:
                a, b = int(ends[k] - sizes[k]), int(ends[k])
                rows.append(study._test_rows(job, list(zip(units[a:b].tolist(),
                                                           weights[a:b].tolist()))))
    # Straight into the columns the plain form's typed tables give.
    columns = {}
    for name, names, at in (("trials", test_phase.TRIAL_COLUMNS, 0),
                            ("test_scores", test_phase.SCORE_COLUMNS, 1)):
        table = {}
        for c in names:
            values = [v for row in rows for v in row[at][c]]
            kind = study._TYPES[name].get(c)
            table[c] = (np.array(values, dtype=kind) if kind
                        else _objects([str(v) for v in values]))
        columns[name] = table
    return columns


# The tables of the batch, each made by one function from the library's
# columns (which hold the numbers and the texts of the runs) and what Python
# adds (the plan's texts: conditions, grid values, targets, gold units; the
# test phase).  A function in _MAKES_SEVERAL makes several tables at once
# and gives them by name.
_TABLE_COLUMNS = {"runs": _runs, "lexicons": _lexicons, "curves": _curves, "items": _items,
                  "scores": _scores, "segmentation": _segmentation, "trials": _tests,
                  "test_scores": _tests}
_MAKES_SEVERAL = {_tests}


def _columns(jobs: Sequence, condition, out: dict) -> dict:
    from .study.tables import TABLES, columns

    runs_n = np.array([job.run for job in jobs], dtype=np.int64)
    grid_names = [name for name, _ in jobs[0].cell]
    tables, several = {}, {}
    for name in TABLES:
        make = _TABLE_COLUMNS[name]
        if make in _MAKES_SEVERAL:
            if make not in several:
                several[make] = make(jobs, condition, out, runs_n)
            made = several[make][name]
        else:
            made = make(jobs, condition, out, runs_n)
        tables[name] = {c: made[c] for c in columns(name, grid_names)}
    return tables


__all__ = ["Part", "run_batch", "batch_parts", "part_columns", "joined_columns",
           "run_batch_reference", "columns_of"]
