"""The tables joined from chunks' columns as they come: the same tables as
the columns of all chunks made into frames at once, whatever form each
chunk's columns take (as the library gives them, or the plain form's lists
with missing values), over many chunks (the buffers grow) and empty ones."""

import numpy as np
import pandas as pd
import pytest

from unitlearn.study import tables
from unitlearn.study.joiner import Joiner, join

GRID = ["decay"]


def _objects(values):
    out = np.empty(len(values), dtype=object)
    out[:] = values
    return out


def _part(rows: int, start: int, *, plain: bool = False, grid=None) -> dict:
    """A chunk's columns of every table, `rows` rows each, numbered from
    `start`; `plain`: text and rank columns as lists with missing values."""
    part = {}
    for name in tables.TABLES:
        kinds = tables._TYPES[name]
        texts = tables._TEXT_COLUMNS.get(name, ())
        cols = {}
        for c in tables.columns(name, GRID):
            kind = kinds.get(c)
            numbers = np.arange(start, start + rows)
            if kind == "int64":
                cols[c] = numbers.astype(np.int64)
            elif kind == "float64":
                cols[c] = numbers / 4 - 0.5
            elif kind == "bool":
                cols[c] = numbers % 3 == 0
            elif kind == "Int64":
                if plain:
                    cols[c] = [None if n % 4 == 0 else int(n) for n in numbers]
                else:
                    cols[c] = pd.arrays.IntegerArray(numbers.astype(np.int64), numbers % 4 == 0)
            elif c in texts:
                values = [f"u{n % 5}/" for n in numbers]
                if plain:
                    values = [None if n % 6 == 0 else pd.NA if n % 6 == 1 else
                              n if n % 6 == 2 else v for n, v in zip(numbers, values)]
                    cols[c] = values
                else:
                    cols[c] = _objects(values)
            else:
                cols[c] = grid(numbers) if grid else numbers / 100
        part[name] = cols
    return part


def _at_once(parts) -> dict:
    """The reference: each column's values of every chunk, as Python
    values, made into its type once."""
    out = {}
    for name in tables.TABLES:
        kinds = tables._TYPES[name]
        texts = tables._TEXT_COLUMNS.get(name, ())
        data = {}
        for c in tables.columns(name, GRID):
            values = [v for p in parts for v in list(p[name][c])]
            kind = kinds.get(c)
            if kind == "Int64":
                data[c] = pd.array([None if v is None or v is pd.NA else int(v) for v in values],
                                   dtype="Int64")
            elif kind:
                data[c] = np.array(values, dtype=kind)
            elif c in texts:
                data[c] = _objects(["" if v is None or v is pd.NA else str(v) for v in values])
            else:
                data[c] = pd.Series(values).to_numpy() if values else []
        out[name] = pd.DataFrame(data)
    return out


def _expect_equal(got, want):
    for name in tables.TABLES:
        pd.testing.assert_frame_equal(getattr(got, name), want[name], check_exact=True,
                                      obj=name)


@pytest.mark.parametrize("sizes, plain", [
    ([3], False),
    ([5, 0, 7, 1], False),
    ([7] * 40, False),       # past several doublings of every buffer
    ([4, 0, 6], True),       # the plain form's lists, with missing values
    ([0], False),            # a study whose only chunk is empty
])
def test_joined_as_they_come_is_joined_at_once(sizes, plain):
    parts, start = [], 0
    for k, rows in enumerate(sizes):
        parts.append(_part(rows, start, plain=plain and k % 2 == 0))
        start += rows
    _expect_equal(join(parts, GRID), _at_once(parts))


@pytest.mark.parametrize("pieces, dtype", [
    # Grid values keep the type pandas gives the whole column: whole numbers
    # and fractions together are fractions; texts stay texts.
    ([lambda n: n.astype(np.int64), lambda n: n / 8], np.float64),
    ([lambda n: n.astype(np.int64)] * 2, np.int64),
    ([lambda n: _objects([f"g{v}" for v in n])] * 2, object),
])
def test_grid_columns_take_the_type_of_all_their_pieces(pieces, dtype):
    joiner, start, parts = Joiner(GRID), 0, []
    for make in pieces:
        part = _part(3, start, grid=make)
        parts.append(part)
        joiner.add(part)
        start += 3
    runs = joiner.tables().runs
    assert runs["decay"].dtype == dtype
    assert runs["decay"].tolist() == [v for p in parts for v in list(p["runs"]["decay"])]


@pytest.mark.parametrize("sizes", [[3, 4], [0]])
def test_frames_are_those_pandas_makes_of_the_columns(sizes):
    # Made from their blocks, the frames are what pd.DataFrame makes of the
    # same columns: the same blocks (one a column, of the same types, in the
    # same places), a range index, the same column index.
    joiner, start = Joiner(GRID), 0
    for rows in sizes:
        joiner.add(_part(rows, start))
        start += rows
    got = joiner.tables()
    for name, table in joiner._columns.items():
        frame = getattr(got, name)
        want = pd.DataFrame({c: column.value() for c, column in table.items()}, copy=False)
        pd.testing.assert_frame_equal(frame, want, check_exact=True, check_index_type=True,
                                      check_column_type=True, obj=name)
        assert type(frame.index) is pd.RangeIndex and frame.index.equals(want.index)
        assert frame.columns.dtype == want.columns.dtype
        blocks = [(b.dtype, list(b.mgr_locs)) for b in frame._mgr.blocks]
        assert blocks == [(b.dtype, list(b.mgr_locs)) for b in want._mgr.blocks], name
