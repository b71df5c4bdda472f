"""The tables' CSV bytes, made a chunk at a time.

A table's file is its header line and then its chunks' lines, in run order;
the bytes are those of pandas' `to_csv(index=False, lineterminator="\\n")`
of the whole table (the tests compare the two): numbers as pandas writes
them (numpy's shortest text of a float, "" for a missing value), texts
quoted by the csv module's minimal rule, as bytes as UTF-8 with undecodable
bytes back as themselves.  One difference: a text holding a carriage return
is quoted (pandas left it bare, and the file then read back as other rows).
"""

from __future__ import annotations

import csv
import io
from collections.abc import Mapping, Sequence

import numpy as np
import pandas as pd

from .tables import _TEXT_COLUMNS, _TYPES, columns

# The kinds of column a table has; a grid column takes the kind of its values.
INT, FLOAT, NULLABLE_INT, BOOL, TEXT = "int", "float", "Int", "bool", "text"
_KINDS = {"int64": INT, "float64": FLOAT, "Int64": NULLABLE_INT, "bool": BOOL}


def grid_kinds(grid: Mapping[str, Sequence]) -> dict[str, str]:
    """The kind of each grid column, as pandas infers it from all of the
    grid's values (a chunk holds only some of them: 1 and 2.5 make 1.0)."""
    out = {}
    for key, values in grid.items():
        dtype = pd.Series(list(values)).dtype
        out[key] = (FLOAT if dtype.kind == "f" else INT if dtype.kind in "iu"
                    else BOOL if dtype.kind == "b" else TEXT)
    return out


def schema(name: str, grid: Mapping[str, Sequence]) -> list[tuple[str, str]]:
    kinds = {**{c: _KINDS[t] for c, t in _TYPES[name].items()},
             **{c: TEXT for c in _TEXT_COLUMNS.get(name, ())}}
    if name == "runs":
        kinds.update(grid_kinds(grid))
    return [(c, kinds.get(c, TEXT)) for c in columns(name, list(grid))]


def header(name: str, grid: Mapping[str, Sequence]) -> bytes:
    names = columns(name, list(grid))
    # pandas leaves a CR in a name bare (a text's is quoted): its own way.
    if len(names) < 2 or not all(isinstance(n, str) and n and "\r" not in n for n in names):
        return header_reference(names)
    # The names quoted as the texts are (a pandas frame for it costs more
    # than a small study's chunks).
    return (",".join(map(_quote, names)) + "\n").encode("utf-8", "surrogateescape")


def header_reference(names: Sequence) -> bytes:
    """The header line as pandas writes it: the reference `header` is
    tested against."""
    return pd.DataFrame(columns=names).to_csv(index=False, lineterminator="\n").encode(
        "utf-8", "surrogateescape")


class _Quoting:
    """Texts as the csv module writes them, each distinct text quoted once
    (the same units recur in every run)."""

    def __init__(self):
        self.known: dict[str, str] = {}
        self._buffer = io.StringIO()
        self._writer = csv.writer(self._buffer, lineterminator="\n")

    def __call__(self, text: str) -> str:
        out = self.known.get(text)
        if out is None:
            if text and not any(ch in text for ch in ',"\n\r'):
                out = text
            else:
                self._buffer.seek(0)
                self._buffer.truncate()
                # A second field: an empty text alone on a line is quoted.
                self._writer.writerow([text, "x"])
                out = self._buffer.getvalue()[:-3]
                if "\r" in text and not out.startswith('"'):
                    # This csv module leaves a lone CR bare, and a reader
                    # then ends the line there: such a text is quoted.
                    out = '"' + text.replace('"', '""') + '"'
            if len(self.known) > 100_000:
                self.known.clear()
            self.known[text] = out
        return out


_quote = _Quoting()


def _by_value(array: np.ndarray, text) -> list[str]:
    """`text` of every value of `array`, made once per distinct value: a
    study's columns repeat their values (a run's number on each of its rows,
    curve values of 0).  Values are told apart by their bits, so -0.0 and
    0.0 keep their own texts."""
    if len(array) < 64:
        return [text(v) for v in array.tolist()]
    distinct, where = np.unique(array.view(np.int64), return_inverse=True)
    texts = np.array([text(v) for v in distinct.view(array.dtype).tolist()], dtype=object)
    return texts[where].tolist()


def _float_text(value: float) -> str:
    # numpy's shortest text of a float64, as pandas writes it (the same as
    # Python's repr); a missing value is "".
    return "" if value != value else repr(value)


def _texts(values, kind: str) -> list[str]:
    if kind == TEXT:
        out = list(map(_quote.known.get, values))
        if None in out:
            out = [t if t is not None else _quote(v if isinstance(v, str) else str(v))
                   for t, v in zip(out, values)]
        return out
    if kind == INT:
        return _by_value(np.ascontiguousarray(values, dtype=np.int64), str)
    if kind == FLOAT:
        return _by_value(np.ascontiguousarray(values, dtype=np.float64), _float_text)
    if kind == BOOL:
        return ["True" if v else "False" for v in np.asarray(values, dtype=bool).tolist()]
    # A nullable whole number: "" where missing.
    return ["" if v is None or v is pd.NA or (isinstance(v, float) and v != v) else str(int(v))
            for v in (values.tolist() if isinstance(values, np.ndarray) else values)]


def native_lines(table: Mapping[str, Sequence], kinds: Sequence[tuple[str, str]]) -> bytes:
    """`lines`, made by the library (score/csv_lines) without the
    interpreter lock: the form a study writes with; `lines` is its
    reference."""
    from .. import _native

    if not kinds:
        return b""
    rows = len(table[kinds[0][0]])
    columns = []
    for c, kind in kinds:
        values = table[c]
        if kind == TEXT:
            columns.append((TEXT, values.tolist() if isinstance(values, np.ndarray)
                            else list(values), None))
        elif kind == INT:
            columns.append((INT, np.ascontiguousarray(values, dtype=np.int64), None))
        elif kind == FLOAT:
            columns.append((FLOAT, np.ascontiguousarray(values, dtype=np.float64), None))
        elif kind == BOOL:
            columns.append((BOOL, np.ascontiguousarray(values, dtype=bool), None))
        else:
            array = pd.array(values, dtype="Int64") if not isinstance(
                values, pd.arrays.IntegerArray) else values
            columns.append((INT, np.ascontiguousarray(array._data, dtype=np.int64),
                            np.ascontiguousarray(array._mask, dtype=bool)))
    return _native.csv_lines(columns, rows)


def lines(table: Mapping[str, Sequence], kinds: Sequence[tuple[str, str]]) -> bytes:
    """The CSV lines (no header) of a table given as columns: the reference
    `native_lines` is tested against."""
    cells = [_texts(table[c], kind) for c, kind in kinds]
    if not cells or not cells[0]:
        return b""
    text = "\n".join(map(",".join, zip(*cells))) + "\n"
    return text.encode("utf-8", "surrogateescape")


def frame_lines(frame: pd.DataFrame, kinds: Sequence[tuple[str, str]]) -> bytes:
    return lines({c: (frame[c].to_numpy() if frame[c].dtype != object else frame[c].tolist())
                  for c, _ in kinds}, kinds)


def old_path(frame: pd.DataFrame) -> bytes:
    """The bytes a table's file had when written whole by pandas."""
    return frame.to_csv(index=False, lineterminator="\n").encode("utf-8", "surrogateescape")
