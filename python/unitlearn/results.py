"""The result file resp98.tmp as tables: the lexicon, the learning curves and
the mode-1 trace.

The file has no names and no separators other than line ends (CR LF): a
line is known only by its place, and count lines say how many follow.  Unit
texts and windows come from the data file and may hold line ends of their
own, so a line end is not always the end of a line: the reader takes a text
line's end where what follows reads on as the file's layout says (a number
line after every unit and every window, 50 characters at most in a window),
and tries the later line ends of a text only when the earlier ones leave the
rest unreadable.  A file without its "curves" line, or cut anywhere, is from
a run that did not end normally: it is read as far as whole records go and
`complete` is False.

Texts are `str`: the bytes as UTF-8, undecodable bytes kept as surrogates
("surrogateescape"), so `unit.encode("utf-8", "surrogateescape")` gives back
the file's bytes.

Numbers in the file have at most 7 significant digits (" 1.234568E+07"); the
tables hold those decimals as floats, not the run's exact singles.
"""

from __future__ import annotations

import os
import re
from functools import cached_property
from typing import Iterator, List, NamedTuple, Optional, Sequence, Tuple, Union

ENCODING = "utf-8"
ERRORS = "surrogateescape"

BREAK_STATUS = 130

Source = Union[bytes, bytearray, memoryview, str, "os.PathLike[str]"]
Targets = Union[Sequence[str], int, None]


class Failure(NamedTuple):
    """How a run failed: the failure's code (5 to 76) and the one line in
    French that the program writes (e.g. "Fichier non trouvé dans ligne Pas
    de numéro de ligne dans module KORVAL12 à l'adresse 3F2A:91C0")."""

    code: int
    report: str


class RunFailure(Exception):
    """A run that did not end normally, raised by `Result.check()` (and by
    `Params.read` for a parameter file the program stops at).  `code` is the
    exit status: the failure's code, or 130 after a stop; `report` the line
    the program writes ("*Rupture*" after a stop)."""

    def __init__(self, code: int, report: str):
        super().__init__(f"{code}: {report}")
        self.code = code
        self.report = report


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
# characters read, ("W", k) its window, ("P", k) its percept size, ("T", k)
# its percept, ("N", k) its unit count, then ("U", k, r) / ("V", k, r) for
# each unit and weight, r counting down the pairs left.  Mode 2: ("L", 0)
# the count, then ("U", 0, r) / ("V", 0, r).  Every mode: ("K",) the
# "curves" line, ("X", i) curve value i.
_TEXT_KINDS = frozenset("WTU")


class _Parser:
    def __init__(self, buf: bytes, mode: str, curve_lines: Optional[int], allow_cut: bool):
        self.buf = buf
        self.mode = mode  # "trace", "lexicon" or "curves"
        self.curve_lines = curve_lines  # 10 x targets, None when unknown
        self.allow_cut = allow_cut

    def start(self):
        return {"trace": ("B", 0), "lexicon": ("L", 0), "curves": ("K",)}[self.mode]

    def number_at(self, pos: int) -> Optional[Tuple[float, int]]:
        """The number line at pos: its value and the position after it."""
        end = self.buf.find(b"\r\n", pos)
        if end < 0 or not _NUMBER.fullmatch(self.buf, pos, end):
            return None
        return float(self.buf[pos:end]), end + 2

    def text_ends(self, pos: int, longest: Optional[int]) -> Iterator[int]:
        """The places a text line starting at pos may end: line ends after
        which a number line follows (or, in a cut file, nothing whole)."""
        buf, n = self.buf, len(self.buf)
        end = buf.find(b"\r\n", pos)
        while end >= 0 and (longest is None or end - pos <= longest):
            after = end + 2
            if self.number_at(after) is not None or (
                    self.allow_cut and buf.find(b"\r\n", after) < 0):
                yield end
            end = buf.find(b"\r\n", end + 1)

    def after(self, state, value):
        """The state that follows `state` once it read `value`; None when the
        value does not fit there."""
        kind = state[0]
        if kind == "C":
            return ("W", state[1])
        if kind == "W":
            return ("P", state[1])
        if kind == "P":
            return ("T", state[1])
        if kind == "T":
            return ("N", state[1])
        if kind in "NL":
            if value != int(value) or value < 0:
                return None
            if value == 0:
                return ("B", state[1]) if kind == "N" else ("K",)
            return ("U", state[1], int(value))
        if kind == "U":
            return ("V", state[1], state[2])
        if kind == "V":
            if state[2] > 1:
                return ("U", state[1], state[2] - 1)
            return ("B", state[1]) if self.mode == "trace" else ("K",)
        if kind == "X":
            return ("X", state[1] + 1)
        raise AssertionError(state)

    def run(self) -> Optional[Tuple[list, bool]]:
        """The file's elements as (state, value) pairs, and whether the file
        is complete; None when it cannot be read this way."""
        buf, n = self.buf, len(self.buf)
        out: list = []
        choices: list = []  # (state, pos, remaining ends, len(out)) per text read
        failed = set()  # (state, pos) of texts none of whose ends led anywhere
        state, pos = self.start(), 0
        while True:
            if self.allow_cut and (pos == n or buf.find(b"\r\n", pos) < 0):
                return out, False
            kind, ok = state[0], True
            if kind in _TEXT_KINDS:
                key = (state, pos)
                ends = self.text_ends(pos, _WINDOW_SHOWN if kind == "W" else None)
                end = None if key in failed else next(ends, None)
                if end is None:
                    failed.add(key)
                    ok = False
                else:
                    choices.append((state, pos, ends, len(out)))
                    out.append((state, buf[pos:end]))
                    state, pos = self.after(state, None), end + 2
            elif pos == n:
                if kind == "X" and (state[1] == self.curve_lines if self.curve_lines is not None
                                    else state[1] % 10 == 0):
                    return out, True
                ok = False
            elif kind in "BK":
                end = buf.find(b"\r\n", pos)
                line = buf[pos:end] if end >= 0 else None
                if line == _CURVES:
                    state, pos = ("X", 0), end + 2
                elif kind == "B" and line == whole_number_line(state[1] + 1):
                    state, pos = ("C", state[1] + 1), end + 2
                else:
                    ok = False
            else:
                number = None
                if not (kind == "X" and state[1] == self.curve_lines):
                    number = self.number_at(pos)
                following = None if number is None else self.after(state, number[0])
                if following is None:
                    ok = False
                else:
                    out.append((state, number[0]))
                    state, pos = following, number[1]
            if ok:
                continue
            # Back to the latest text that has another end to try.
            while choices:
                text_state, text_pos, ends, kept = choices[-1]
                end = next(ends, None)
                if end is None:
                    choices.pop()
                    failed.add((text_state, text_pos))
                    continue
                del out[kept:]
                out.append((text_state, buf[text_pos:end]))
                state, pos = self.after(text_state, None), end + 2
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
    columns = (["step"] if with_step else []) + ["rank", "unit", "weight"]
    frame = pd.DataFrame(rows, columns=columns)
    frame.insert(len(columns) - 1, "items", frame["unit"].str.count("/").astype("int64"))
    return frame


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


_MODES = {1: "trace", 2: "lexicon"}


def parse_result(raw: bytes, report_mode: Optional[float], targets: Targets):
    """(lexicon, curves, trace, complete) of a result file's bytes.

    `report_mode` None: the layout that reads the file (lexicon, trace,
    curves alone, in that order of preference).  `targets`: the target
    texts, their number, or None (then every number after "curves" is a
    curve value, and the curves' target column holds 1, 2, ...)."""
    if report_mode is None:
        modes = ["lexicon", "trace", "curves"]
    else:
        modes = [_MODES.get(report_mode, "curves")]
    names = None
    curve_lines = None
    if isinstance(targets, int):
        curve_lines = 10 * max(targets, 0)
    elif targets is not None:
        names = list(targets)
        curve_lines = 10 * len(names)
    for allow_cut in (False, True):
        for mode in modes:
            parsed = _Parser(raw, mode, curve_lines, allow_cut).run()
            if parsed is not None:
                elements, complete = parsed
                lexicon, curves, trace = _build(elements, mode, names)
                if trace is not None:
                    trace.complete = complete
                return lexicon, curves, trace, complete
    raise ValueError("these bytes are not a result file of "
                     + ("any report mode" if report_mode is None else f"report mode {report_mode}")
                     + (f" with {curve_lines // 10} targets" if curve_lines is not None else ""))


# --- Results ------------------------------------------------------------------


class Result:
    """What a run ended with, or what a result file holds.

    - `status`: the program's exit status: 0 after a normal end, the
      failure's code (5 to 76), 130 after a stop; None for a file read by
      `read_result`.
    - `failure`: a `Failure` (code, report) or None.
    - `report`: the line the program writes on standard output ("" after a
      normal end, "*Rupture*" after a stop).
    - `complete`: the result file was closed with its "curves" block.
    - `raw`: the exact bytes of resp98.tmp (None when there is none).
    - `lexicon`: DataFrame rank, unit, items, weight, heaviest first: the
      final lexicon (report mode 2), or the lexicon after the last step
      (report mode 1); empty in other modes.
    - `curves`: DataFrame target, tenth (1 to 10), value: for each target,
      its mean weight over each tenth of the stream, a step counting its
      weight only while the weight is above 1.
    - `trace`: the `Trace` of a report mode 1 run, else None.
    - `params`: the `Params` of a run made by `run()`, else None.
    """

    def __init__(self, *, status: Optional[int], failure_code: int = 0, report: str = "",
                 complete: bool, raw: Optional[bytes], report_mode: Optional[float] = None,
                 targets: Targets = None, params=None, parsable: bool = True):
        self.status = status
        self.failure = Failure(failure_code, report) if failure_code else None
        self.report = report
        self.complete = complete
        self.raw = raw
        self.params = params
        self._report_mode = report_mode
        self._targets = targets
        self._parsable = parsable and raw is not None

    @cached_property
    def _tables(self):
        if not self._parsable:
            import pandas as pd
            return _empty_lexicon(), _curves_frame([], None), None, False
        return parse_result(self.raw, self._report_mode, self._targets)

    @property
    def lexicon(self):
        return self._tables[0]

    @property
    def curves(self):
        return self._tables[1]

    @property
    def trace(self) -> Optional[Trace]:
        return self._tables[2]

    def check(self) -> "Result":
        """Raises RunFailure unless the run ended normally; returns self."""
        if self.status is not None and self.status != 0:
            raise RunFailure(self.status, self.report)
        if not self.complete:
            raise RunFailure(-1, "the result file has no curves line: the run did not end normally")
        return self

    def __repr__(self) -> str:
        what = "file" if self.status is None else f"status {self.status}"
        return (f"<Result {what}, complete={self.complete}"
                + (f", failure {self.failure.code}" if self.failure else "") + ">")


def _source(source: Source, name: str):
    """(bytes, directory or None) of a path, a run directory or bytes."""
    if isinstance(source, (bytes, bytearray, memoryview)):
        return bytes(source), None
    path = os.fspath(source)
    if os.path.isdir(path):
        directory, path = path, os.path.join(path, name)
    else:
        directory = os.path.dirname(path) or "."
    with open(path, "rb") as f:
        return f.read(), directory


def _layout_from(directory: Optional[str]):
    """(report mode, targets) from the directory's prm98.tmp, if readable."""
    if directory is None or not os.path.exists(os.path.join(directory, "prm98.tmp")):
        return None, None
    from .params import read_parameter_file
    reading = read_parameter_file(os.path.join(directory, "prm98.tmp"))
    if reading.failure is not None:
        return None, None
    mode = reading.field("report_mode").value
    return mode, tuple(f.value for f in reading.fields if f.name == "target")


def read_result(source: Source, targets: Targets = None,
                report_mode: Optional[float] = None) -> Result:
    """A result file as tables.

    `source`: the file's bytes, its path, or a run directory (its
    resp98.tmp).  When neither `targets` nor `report_mode` is given and a
    prm98.tmp lies beside the file, both are taken from it.  `targets`: the
    target texts (names in the curves table), or their number.
    `report_mode` None: whichever layout reads the file."""
    raw, directory = _source(source, "resp98.tmp")
    if targets is None and report_mode is None:
        report_mode, targets = _layout_from(directory)
    lexicon, curves, trace, complete = parse_result(raw, report_mode, targets)
    result = Result(status=None, complete=complete, raw=raw, report_mode=report_mode,
                    targets=targets)
    result.__dict__["_tables"] = (lexicon, curves, trace, complete)
    return result


def read_trace(source: Source, targets: Targets = None) -> Trace:
    """A mode-1 result file's trace: a `Trace` with its `steps` and `lexicon`
    tables.  `source` and `targets` as for `read_result`."""
    raw, directory = _source(source, "resp98.tmp")
    if targets is None:
        targets = _layout_from(directory)[1]
    return parse_result(raw, 1, targets)[2]
