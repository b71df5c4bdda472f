"""A batch of a study's runs, made and scored where it runs, as columns.

`run_batch(jobs, condition, parameter_files)` makes the runs `jobs` (planned
runs of one condition, in run order; `parameter_files[i]` is the parameter
file of `jobs[i]`) over `condition.stream` and returns their rows of every
study table as columns:

    {table: {column: values}}   # table in study.TABLES, columns in table order

Number columns are numpy arrays of the table's column type, text columns
lists of str (items.rank: an object array of ints, missing values where a
unit is not in the final lexicon).  Concatenating the batches of a study in
run order gives its tables; the values are those the study's tables have
always held, so the CSV files keep their bytes.

The runs and everything they contribute to the tables (final lexicon, curve
values, item places, scores overall and per tenth, result checksums) are
made in the library (score/ in the C++ sources) on the calling thread,
without the interpreter lock: batches on many threads proceed in parallel.
Python only lays the arrays out as columns.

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

import numpy as np
import pandas as pd


def run_batch(jobs: Sequence, condition, parameter_files: Sequence[bytes], *,
              stop=None) -> dict:
    """The batch's columns of every table (see the module's notes).  `stop`:
    a unitlearn.StopSource that ends the batch's runs as a break does."""
    from . import _native

    if getattr(condition, "stream_per_subject", False):
        return _per_subject(jobs, condition, parameter_files, stop)
    prepared = _prepared(condition) if jobs else None
    native_jobs = [_native_job(job, prm) for job, prm in zip(jobs, parameter_files)]
    if prepared is None or None in native_jobs:
        return run_batch_reference(jobs, condition, parameter_files)
    out = _native.score_batch(prepared, native_jobs, stop)
    if out["needs_reference"]:
        return run_batch_reference(jobs, condition, parameter_files)
    return _columns(jobs, condition, out)


def _per_subject(jobs: Sequence, condition, parameter_files: Sequence[bytes], stop) -> dict:
    """A condition with a stream per subject: each run of consecutive jobs of
    one subject is a batch over that subject's stream; the columns joined in
    run order."""
    parts, at = [], 0
    while at < len(jobs):
        end = at + 1
        while end < len(jobs) and jobs[end].subject == jobs[at].subject:
            end += 1
        parts.append(run_batch(jobs[at:end], condition.for_subject(jobs[at].subject),
                               parameter_files[at:end], stop=stop))
        at = end
    if not parts:
        return run_batch_reference(jobs, condition, parameter_files)
    return {table: {column: np.concatenate([p[table][column] for p in parts])
                    if isinstance(first, np.ndarray)
                    else [v for p in parts for v in p[table][column]]
                    for column, first in columns.items()}
            for table, columns in parts[0].items()}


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
        out[name] = {c: (frame[c].to_numpy() if frame[c].dtype != object else frame[c].tolist())
                     for c in frame.columns}
    return out


# --- The condition and the jobs, for the library -----------------------------

# Each condition's ScoringCondition, by id while the condition lives; None
# for a condition the library cannot score exactly as the reference does.
_prepared_conditions: dict[int, tuple] = {}


def _prepared(condition):
    key = id(condition)
    held = _prepared_conditions.get(key)
    if held is not None and held[0]() is condition:
        return held[1]
    prepared = _prepare(condition)
    _prepared_conditions[key] = (
        weakref.ref(condition, lambda _, key=key: _prepared_conditions.pop(key, None)), prepared)
    return prepared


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

def _columns(jobs: Sequence, condition, out: dict) -> dict:
    from . import evaluate, study

    runs_n = np.array([job.run for job in jobs], dtype=np.int64)
    grid_names = [name for name, _ in jobs[0].cell]
    grid = pd.DataFrame([dict(job.cell) for job in jobs], columns=grid_names)
    runs = {"run": runs_n, "condition": [str(job.condition) for job in jobs]}
    for name in grid_names:
        column = grid[name]
        runs[name] = column.to_numpy() if column.dtype != object else column.tolist()
    runs.update({
        "subject": np.array([job.subject for job in jobs], dtype=np.int64),
        "seed": np.array([job.seed for job in jobs], dtype=np.int64),
        "status": out["status"], "failure": out["failure"], "complete": out["complete"],
        "lexicon_size": out["lexicon_size"], "steps": out["steps"],
        "result_sha256": out["result_sha256"]})

    sizes = out["lexicon_size"]
    total = int(sizes.sum())
    starts = np.repeat(np.cumsum(sizes) - sizes, sizes)
    lexicons = {"run": np.repeat(runs_n, sizes),
                "rank": np.arange(1, total + 1, dtype=np.int64) - starts,
                "unit": out["lexicon_unit"], "weight": out["lexicon_weight"]}

    complete = [job for job, done in zip(jobs, out["complete"]) if done]
    kinds = condition.kinds
    targets, target_kinds, repeated = [], [], {}
    for job in complete:
        held = tuple(job.params.targets)
        if held not in repeated:
            ten = [t for t in held for _ in range(10)]
            repeated[held] = ten, [kinds.get(t, "") for t in ten]
        ten, ten_kinds = repeated[held]
        targets += ten
        target_kinds += ten_kinds
    per_run = np.array([10 * len(job.params.targets) for job in complete], dtype=np.int64)
    curves = {"run": np.repeat(runs_n[out["complete"]], per_run), "target": targets,
              "kind": target_kinds,
              "tenth": np.tile(np.arange(1, 11, dtype=np.int64), len(targets) // 10),
              "value": out["curve_value"]}

    gold_kinds = [kind for kind, units in condition.gold.items() for _ in units]
    gold_units = [unit for units in condition.gold.values() for unit in units]
    ranks = out["item_rank"]
    items = {"run": np.repeat(runs_n, len(gold_units)), "kind": gold_kinds * len(jobs),
             "unit": gold_units * len(jobs),
             "rank": pd.arrays.IntegerArray(ranks, ranks == 0).to_numpy(),
             "weight": out["item_weight"]}

    matrix = out["scores"]
    scores = {"run": runs_n}
    for k, name in enumerate(study.SCORE_COLUMNS):
        scores[name] = np.ascontiguousarray(matrix[:, k])
    tenth_scores = out["tenth_scores"]
    segmentation = {"run": np.repeat(runs_n, out["tenth_counts"]), "tenth": out["tenth"]}
    for k, name in enumerate(evaluate.SEGMENTATION_METRICS):
        segmentation[name] = np.ascontiguousarray(tenth_scores[:, k])
    return {"runs": runs, "lexicons": lexicons, "curves": curves, "items": items,
            "scores": scores, "segmentation": segmentation, **_test_columns(jobs, out)}


def _test_columns(jobs: Sequence, out: dict) -> dict:
    """The test phase of each run that ended normally, on its final lexicon
    (unitlearn.test_phase, in the library without the lock), as the
    `trials` and `test_scores` columns."""
    from . import study, test_phase

    sizes = out["lexicon_size"]
    ends = np.cumsum(sizes)
    units, weights = out["lexicon_unit"], out["lexicon_weight"]
    rows = []
    for k, job in enumerate(jobs):
        if out["complete"][k] and job.trials:
            a, b = int(ends[k] - sizes[k]), int(ends[k])
            rows.append(study._test_rows(job, list(zip(units[a:b], weights[a:b].tolist()))))
    # Straight into the columns the plain form's typed tables give.
    columns = {}
    for name, names, at in (("trials", test_phase.TRIAL_COLUMNS, 0),
                            ("test_scores", test_phase.SCORE_COLUMNS, 1)):
        table = {}
        for c in names:
            values = [v for row in rows for v in row[at][c]]
            kind = study._TYPES[name].get(c)
            table[c] = np.array(values, dtype=kind) if kind else [str(v) for v in values]
        columns[name] = table
    return columns


__all__ = ["run_batch", "run_batch_reference", "columns_of"]
