"""The tables of a study kept in memory, joined from its chunks' columns as
they come.

Each column of each chunk is copied into its table's type when the chunk
comes (`Joiner.add`, in run order), into a buffer that grows by doubling;
the frames are made from the buffers at the end (`Joiner.tables`).  A study
adds its chunks while its other runs go on, so that what is left once the
last run ends is that run's chunk and the frames.  The types are those
`_typed` gives a table read back.

The frames are what `pd.DataFrame(columns, copy=False)` makes of the
columns (each column a block of its own, the arrays taken as they are, a
range index), made straight from the arrays: pandas' checks and inference
cost about 1 ms a study, when the columns' types are already known.
"""

from __future__ import annotations

import itertools
from collections.abc import Sequence

import numpy as np
import pandas as pd

from .tables import _TEXT_COLUMNS, _TYPES, TABLES, StudyTables, _objects, columns


class _Buffer:
    """A 1-D array that grows by doubling; `view()` is what was added."""

    def __init__(self, dtype):
        self._values = np.empty(0, dtype=dtype)
        self._size = 0

    def add(self, values: np.ndarray) -> None:
        end = self._size + len(values)
        if end > len(self._values):
            # Room for as much again: the next chunks (as large, or the
            # study's small last ones) then fit without a copy.
            grown = np.empty(max(2 * end, 64), dtype=self._values.dtype)
            grown[:self._size] = self._values[:self._size]
            self._values = grown
        self._values[self._size:end] = values
        self._size = end

    def view(self) -> np.ndarray:
        return self._values[:self._size]


class _Column:
    """One column of a table: its pieces copied into its type as they come."""

    def __init__(self, kind: str | None, text: bool):
        self.kind, self.text = kind, text
        if kind in ("int64", "float64", "bool"):
            self._values = _Buffer(kind)
        elif kind == "Int64":
            self._values, self._mask = _Buffer(np.int64), _Buffer(bool)
        elif text:
            self._values = _Buffer(object)
        else:
            # A grid value: its type is known only from all its pieces.
            self._pieces = []

    def add(self, piece) -> None:
        if not len(piece):
            return
        if self.kind in ("int64", "float64", "bool"):
            self._values.add(np.asarray(piece, dtype=self.kind))
        elif self.kind == "Int64":
            if not isinstance(piece, pd.arrays.IntegerArray):
                piece = pd.array(list(piece), dtype="Int64")
            self._values.add(piece._data.astype(np.int64, copy=False))
            self._mask.add(piece._mask)
        elif self.text:
            if not (isinstance(piece, np.ndarray) and piece.dtype == object):
                # Object arrays hold str alone (the batch's columns, or a
                # typed table's); other values become their text.
                values = list(piece)
                if not set(map(type, values)) <= {str}:
                    values = ["" if v is None or v is pd.NA else str(v) for v in values]
                piece = _objects(values)
            self._values.add(piece)
        else:
            self._pieces.append(piece)

    def value(self):
        if self.kind == "Int64":
            return pd.arrays.IntegerArray(self._values.view(), self._mask.view())
        if self.kind is not None or self.text:
            return self._values.view()
        pieces = self._pieces
        if pieces and all(isinstance(x, np.ndarray) and x.dtype != object for x in pieces):
            return np.concatenate(pieces)
        return list(itertools.chain.from_iterable(pieces))


class Joiner:
    """The tables from the columns of chunks (as `scoring.run_batch` gives
    them), added in run order."""

    def __init__(self, grid_names: Sequence[str]):
        self._columns = {
            name: {c: _Column(_TYPES[name].get(c), c in _TEXT_COLUMNS.get(name, ()))
                   for c in columns(name, list(grid_names))}
            for name in TABLES}
        self._names = {name: pd.Index(list(table), dtype=object)
                       for name, table in self._columns.items()}

    def add(self, part: dict) -> None:
        for name, table in self._columns.items():
            given = part[name]
            for c, column in table.items():
                column.add(given[c])

    def tables(self) -> StudyTables:
        # The arrays are this join's own: the frames take them as they are
        # (a copy of every text column would cost more than the join).
        return StudyTables(**{
            name: _frame(self._names[name], [column.value() for column in table.values()])
            for name, table in self._columns.items()})


def _frame(names: pd.Index, values: list) -> pd.DataFrame:
    """pd.DataFrame(dict(zip(names, values)), copy=False), made from its
    blocks when every column is a 1-D array or an IntegerArray of one
    length (pandas takes those as they are); otherwise, or with a pandas
    whose internals differ, by pd.DataFrame."""
    rows = len(values[0]) if values else 0
    if all(len(v) == rows and (isinstance(v, pd.arrays.IntegerArray)
                               or isinstance(v, np.ndarray) and v.ndim == 1) for v in values):
        try:
            return _from_blocks(names, values, rows)
        except (ImportError, AttributeError, TypeError):
            pass
    return pd.DataFrame(dict(zip(names, values)), copy=False)


def _from_blocks(names: pd.Index, values: list, rows: int) -> pd.DataFrame:
    from pandas._libs.internals import BlockPlacement
    from pandas.core.internals import BlockManager
    from pandas.core.internals.blocks import new_block, new_block_2d

    blocks = [new_block_2d(v.reshape(1, rows), BlockPlacement(slice(k, k + 1)))
              if isinstance(v, np.ndarray) else
              new_block(v, BlockPlacement(slice(k, k + 1)), ndim=2)
              for k, v in enumerate(values)]
    manager = BlockManager(blocks, [names, pd.RangeIndex(rows)], verify_integrity=False)
    if hasattr(pd.DataFrame, "_from_mgr"):
        return pd.DataFrame._from_mgr(manager, axes=manager.axes)
    return pd.DataFrame(manager)


def join(parts: Sequence[dict], grid_names: Sequence[str]) -> StudyTables:
    """The tables from the columns of chunks, in run order, at once."""
    joiner = Joiner(grid_names)
    for part in parts:
        joiner.add(part)
    return joiner.tables()
