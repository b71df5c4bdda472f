"""A batch of a study's runs, made and scored where it runs, as columns.

`run_batch(jobs, condition, parameter_files)` makes the runs `jobs` (planned
runs of one condition, in run order; `parameter_files[i]` is the parameter
file of `jobs[i]`) over `condition.stream` and returns their rows of every
study table as columns:

    {table: {column: values}}   # table in study.TABLES, columns in table order

Number columns are numpy arrays of the table's column type, text columns
lists of str.  Concatenating the batches of a study in run order gives its
tables; the values are those the study's tables have always held, so the
CSV files keep their bytes.

This is the plain form: each run through the engine with a percept
recorder, then scored in Python by `unitlearn.evaluate`.  It is kept as the
reference that a faster form is compared with.
"""

from __future__ import annotations

from collections.abc import Sequence


def run_batch(jobs: Sequence, condition, parameter_files: Sequence[bytes]) -> dict:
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


__all__ = ["run_batch", "columns_of"]
