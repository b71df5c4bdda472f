"""The result file's layout read into rows and tables: which line is which,
where a text that holds line ends of its own ends, and the frames made of
what was read.  `unitlearn.results` builds its Result and readers on this.
"""

from __future__ import annotations

import math
import re
from typing import Iterator, List, Optional, Sequence, Tuple

ENCODING = "utf-8"
ERRORS = "surrogateescape"


# --- Reading the file's layout ----------------------------------------------

# A number line's text without its line end: the sign character (a blank or
# "-"), at most 7 significant digits in fixed or exponent form, one blank.
_NUMBER = re.compile(rb"[ -](?:\d+|\d+\.\d+|\.\d+|\d(?:\.\d+)?E[+-]\d\d\d?) ")
_CURVES = b"curves"
_WINDOW_SHOWN = 50


def whole_number_line(n: int) -> bytes:
    """The number line (without line end) the program writes for the whole
    number n >= 0: " 12 ", and from 8 digits on the exponent form with 7
    digits, the eighth deciding the last (" 1.234568E+07 ")."""
    digits = str(n)
    if len(digits) <= 7:
        return b" " + digits.encode() + b" "
    head, exponent = int(digits[:7]) + (digits[7] >= "5"), len(digits) - 1
    if head == 10 ** 7:
        head, exponent = 10 ** 6, exponent + 1
    d = str(head).rstrip("0")
    body = d[0] + ("." + d[1:] if len(d) > 1 else "") + f"E+{exponent:02d}"
    return b" " + body.encode() + b" "


# Parser states (tuples, so that failures can be remembered by state and
# position).  Mode 1: ("B", k) before record k+1; a record is ("C", k) its
# characters read, ("W", k) its window, ("P", k, window) its percept size,
# ("T", k, window) its percept, ("N", k) its unit count, then ("U", k, r, w) / ("V", k, r, w)
# for each unit and weight, r counting down the pairs left, w the weight
# before.  Mode 2: ("L", 0) the count, then ("U", 0, r, w) / ("V", 0, r, w).
# Every mode: ("K",) the "curves" line, ("X", i) curve value i.
_TEXT_KINDS = frozenset("WTU")

# How texts may run over several lines, from the strictest reading to the
# loosest.  A text of several lines holds line ends from the data file, so
# it is a unit or a percept, ending with "/", or a window.  After a step the
# lexicon is ordered by falling weight; only a run with no step writes a
# preloaded lexicon as it was loaded.
ONE_LINE, SEVERAL_LINES_ORDERED, SEVERAL_LINES = range(3)


class _Lines:
    """A file split at its line ends; the last piece is what follows the
    last line end (empty when the file ends with one)."""

    def __init__(self, buf: bytes):
        self.lines = buf.split(b"\r\n")
        match = _NUMBER.fullmatch
        self.is_number = [match(line) is not None for line in self.lines]
        self.is_number[-1] = False

    def number(self, i: int) -> Optional[float]:
        """The value of line i when it is a number line (not the last piece)."""
        return float(self.lines[i]) if self.is_number[i] else None


class _Parser:
    """One reading of a file's lines: a layout, whether it may be cut short,
    how texts may run over lines.  Positions are line numbers."""

    def __init__(self, lines: _Lines, mode: str, curve_lines: Optional[int], allow_cut: bool,
                 texts: int):
        self.file = lines
        self.lines = lines.lines
        self.last = len(self.lines) - 1  # the piece after the last line end
        self.mode = mode  # "trace", "lexicon" or "curves"
        self.curve_lines = curve_lines  # 10 x targets, None when unknown
        self.allow_cut = allow_cut
        self.texts = texts
        self.curves_at = None  # the "curves" line, once known
        self.lexicon_at = 0  # the first line of a lexicon block's pairs

    def start(self):
        return {"trace": ("B", 0), "lexicon": ("L", 0), "curves": ("K",)}[self.mode]

    def text_ends(self, state, i: int, one_line: bool = True) -> Iterator[int]:
        """The last lines a text starting at line i may end on, in the order
        they are tried: lines after which a number line follows (or, in a
        file cut short, only the piece after the last line end).  Without
        `one_line`, from the second on."""
        lines, kind, slash = self.lines, state[0], b"/"[0]
        is_number, cut_at = self.file.is_number, self.last if self.allow_cut else -1

        def followed(j: int) -> bool:
            return is_number[j + 1] or j + 1 == cut_at

        def fits(j: int) -> bool:
            if kind == "U":
                return True
            text = b"\r\n".join(lines[i:j + 1])
            if kind == "W":
                # A window's first 50 bytes, or the whole of a shorter one,
                # which ends with "/" and one byte more.
                return len(text) == _WINDOW_SHOWN or (len(text) >= 2 and text[-2] == slash)
            # A percept: one unit or more, each ending with "/", taken from
            # the window's start.
            if not text.endswith(b"/"):
                return False
            window = state[2]
            if len(window) < _WINDOW_SHOWN or len(text) <= _WINDOW_SHOWN:
                return window.startswith(text)
            return text.startswith(window)

        if i >= self.last:
            return
        if one_line and followed(i) and fits(i):
            yield i
        if self.texts == ONE_LINE:
            return
        # Longer texts: a window within its 50 bytes, a unit or a percept
        # ending with "/", and within the lines to spare when they are known.
        spare = state[4] if kind == "U" else None
        length = len(lines[i])
        for j in range(i + 1, self.last):
            length += 2 + len(lines[j])
            if (kind == "W" and length > _WINDOW_SHOWN) or (spare is not None and j - i > spare):
                return
            if ((kind == "W" or lines[j].endswith(b"/")) and followed(j) and fits(j)):
                yield j

    def after(self, state, value):
        """The state that follows `state` once it read `value`; None when the
        value does not fit there."""
        kind = state[0]
        if kind == "C":
            return ("W", state[1])
        if kind == "W":
            return ("P", state[1], value)
        if kind == "P":
            return ("T", state[1], state[2])
        if kind == "T":
            return ("N", state[1])
        if kind in "NL":
            if value != int(value) or value < 0:
                return None
            if value == 0:
                return ("B", state[1]) if kind == "N" else ("K",)
            return ("U", state[1], int(value), math.inf, self.spare_lines(int(value)))
        if kind == "U":
            spare = state[4]
            if spare is not None:
                spare -= value.count(b"\r\n")
            return ("V", state[1], state[2], state[3], spare)
        if kind == "V":
            if self.texts == SEVERAL_LINES_ORDERED and value > state[3]:
                return None
            if state[2] > 1:
                return ("U", state[1], state[2] - 1, value, state[4])
            return ("B", state[1]) if self.mode == "trace" else ("K",)
        if kind == "X":
            return ("X", state[1] + 1)
        raise AssertionError(state)

    def spare_lines(self, pairs: int) -> Optional[int]:
        """In a complete lexicon file, after its count line: the line ends
        within its unit texts (all of its lines but two a pair)."""
        if self.mode != "lexicon" or self.curves_at is None:
            return None
        return self.curves_at - self.lexicon_at - 2 * pairs

    def ends_complete(self) -> bool:
        """Whether the file ends as a complete one does: the "curves" line,
        then the curve values, then nothing.  Notes where "curves" is."""
        if self.lines[-1] != b"":
            return False
        values = 0
        for i in range(self.last - 1, -1, -1):
            if self.lines[i] == _CURVES:
                self.curves_at = i
                return (values == self.curve_lines if self.curve_lines is not None
                        else values % 10 == 0)
            if self.file.number(i) is None or values == self.curve_lines:
                return False
            values += 1
        return False

    def run(self) -> Optional[Tuple[list, bool]]:
        """The file's elements as (state, value) pairs, and whether the file
        is complete; None when it cannot be read this way."""
        lines, last, is_number = self.lines, self.last, self.file.is_number
        out: list = []
        choices: list = []  # (state, line, remaining ends, len(out)) per text read
        failed = set()  # (state, line) of texts none of whose ends led anywhere
        state, i = self.start(), 0
        # A wrong end fails within a few lines: a search that runs this long
        # has no way through.
        budget = 20 * len(lines) + 1000
        while True:
            budget -= 1
            if budget < 0:
                return None
            if self.allow_cut and i >= last:
                return out, False
            kind, ok = state[0], True
            if kind in _TEXT_KINDS:
                if kind == "U" and i + 1 < last and is_number[i + 1]:
                    # The common case, a unit of one line: its other ends
                    # are looked for only when they are needed.
                    choices.append((state, i, None, len(out)))
                    text = lines[i]
                    out.append((state, text))
                    state, i = self.after(state, text), i + 1
                    continue
                key = (state, i)
                ends = self.text_ends(state, i)
                j = None if key in failed else next(ends, None)
                if j is None:
                    failed.add(key)
                    ok = False
                else:
                    choices.append((state, i, ends, len(out)))
                    text = b"\r\n".join(lines[i:j + 1])
                    out.append((state, text))
                    state, i = self.after(state, text), j + 1
            elif i == last:
                if kind == "X" and (state[1] == self.curve_lines if self.curve_lines is not None
                                    else state[1] % 10 == 0):
                    return out, True
                ok = False
            elif kind in "BK":
                if lines[i] == _CURVES:
                    state, i = ("X", 0), i + 1
                elif kind == "B" and lines[i] == whole_number_line(state[1] + 1):
                    state, i = ("C", state[1] + 1), i + 1
                else:
                    ok = False
            else:
                value = None
                if not (kind == "X" and state[1] == self.curve_lines):
                    value = self.file.number(i)
                if kind == "L":
                    self.lexicon_at = i + 1
                following = None if value is None else self.after(state, value)
                if following is None:
                    ok = False
                else:
                    out.append((state, value))
                    state, i = following, i + 1
            if ok:
                continue
            # Back to the latest text that has another end to try.
            while choices:
                text_state, text_at, ends, kept = choices[-1]
                if ends is None:
                    ends = self.text_ends(text_state, text_at, one_line=False)
                    choices[-1] = (text_state, text_at, ends, kept)
                j = next(ends, None)
                if j is None:
                    choices.pop()
                    failed.add((text_state, text_at))
                    continue
                del out[kept:]
                text = b"\r\n".join(lines[text_at:j + 1])
                out.append((text_state, text))
                state, i = self.after(text_state, text), j + 1
                break
            else:
                return None


def _text(b: bytes) -> str:
    return b.decode(ENCODING, ERRORS)


def _empty_lexicon(with_step: bool = False):
    import pandas as pd
    columns = (["step"] if with_step else []) + ["rank", "unit", "items", "weight"]
    frame = pd.DataFrame({c: pd.Series(dtype="int64") for c in columns})
    frame["unit"] = frame["unit"].astype(object)
    frame["weight"] = frame["weight"].astype("float64")
    return frame


def _lexicon_frame(rows: list, with_step: bool = False):
    """rows: (step, rank, unit, weight) or (rank, unit, weight)."""
    import pandas as pd
    if not rows:
        return _empty_lexicon(with_step)
    columns = list(zip(*rows))
    data = {}
    if with_step:
        data["step"] = pd.Series(columns.pop(0), dtype="int64")
    data["rank"] = pd.Series(columns[0], dtype="int64")
    data["unit"] = pd.Series(columns[1], dtype=object)
    data["items"] = pd.Series([u.count("/") for u in columns[1]], dtype="int64")
    data["weight"] = pd.Series(columns[2], dtype="float64")
    return pd.DataFrame(data)


def _curves_frame(values: List[float], names: Optional[Sequence[str]]):
    import pandas as pd
    rows = []
    for i, value in enumerate(values):
        target = i // 10
        rows.append((names[target] if names is not None and target < len(names) else target + 1,
                     i % 10 + 1, value))
    frame = pd.DataFrame(rows, columns=["target", "tenth", "value"])
    frame["tenth"] = frame["tenth"].astype("int64")
    frame["value"] = frame["value"].astype("float64")
    return frame


class Trace:
    """A mode-1 result file: one record per step.

    `steps`: one row per step: step, chars_read, window, percept_size,
    percept (the units taken, joined), unit_count (the lexicon's size after
    the step).  `lexicon`: the lexicon after every step, heaviest first: step,
    rank (1 for the heaviest), unit, items (its number of items), weight.
    `complete`: False when the run did not end normally (then the tables
    hold the whole records the file has)."""

    def __init__(self, steps, lexicon, complete: bool):
        self.steps = steps
        self.lexicon = lexicon
        self.complete = complete

    def __repr__(self) -> str:
        return f"<Trace: {len(self.steps)} steps, complete={self.complete}>"


def _build(elements: list, mode: str, names: Optional[Sequence[str]]):
    """(lexicon, curves, trace) from the parser's elements."""
    import pandas as pd
    step_rows, unit_rows, lexicon_rows, curve_values = [], [], [], []
    record: dict = {}
    pending: list = []  # the record's (step, rank, unit, weight) rows
    unit = None
    for state, value in elements:
        kind = state[0]
        if kind == "C":
            record, pending = {"step": state[1], "chars_read": value}, []
        elif kind == "W":
            record["window"] = _text(value)
        elif kind == "P":
            record["percept_size"] = value
        elif kind == "T":
            record["percept"] = _text(value)
        elif kind in "NL":
            record["unit_count"] = int(value)
            if kind == "N" and value == 0:
                step_rows.append(record)
        elif kind == "U":
            unit = _text(value)
        elif kind == "V":
            rank = record["unit_count"] - state[2] + 1
            if mode == "trace":
                pending.append((state[1], rank, unit, value))
                if state[2] == 1:
                    step_rows.append(record)
                    unit_rows.extend(pending)
            else:
                lexicon_rows.append((rank, unit, value))
        elif kind == "X":
            curve_values.append(value)
    trace = None
    if mode == "trace":
        steps = pd.DataFrame(step_rows, columns=["step", "chars_read", "window", "percept_size",
                                                 "percept", "unit_count"])
        steps["step"] = steps["step"].astype("int64")
        steps["unit_count"] = steps["unit_count"].astype("int64")
        trace = Trace(steps, _lexicon_frame(unit_rows, with_step=True), False)
        if step_rows:
            last = step_rows[-1]["step"]
            lexicon_rows = [row[1:] for row in unit_rows if row[0] == last]
    return _lexicon_frame(lexicon_rows), _curves_frame(curve_values, names), trace
