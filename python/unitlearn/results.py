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

import collections.abc
import itertools
import os
import re
from functools import cached_property
from typing import NamedTuple, Optional, Sequence, Union

from .result_layout import (ONE_LINE, SEVERAL_LINES, SEVERAL_LINES_ORDERED, Trace, _build,
                            _curves_frame, _CURVES, _empty_lexicon, _Lines, _Parser)
# Read from here by the package's other modules and by callers.
from .result_layout import ENCODING, ERRORS, whole_number_line  # noqa: F401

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


_MODES = {1: "trace", 2: "lexicon"}

# What a file cut before its first line end can hold: a piece of the first
# line, which is a number line (a count, a step number) or "curves".
_FIRST_LINE_PIECE = re.compile(rb"[ -][0-9.E+-]{0,13}(?: \r?)?")


def _refuse_impossible(raw: bytes) -> None:
    """ValueError for bytes no run leaves: text without any CR LF beyond a
    piece of a first line (a file whose line ends were turned into LF, or
    no result file at all)."""
    if raw and b"\r\n" not in raw and not (
            _FIRST_LINE_PIECE.fullmatch(raw) or (_CURVES + b"\r").startswith(raw)):
        converted = b"\n" in raw or b"\r" in raw
        raise ValueError("not a result file: no CR LF line ends"
                         + ("; was it converted to LF?" if converted else
                            f" in its {len(raw)} bytes"))


def _targets(targets) -> Targets:
    """The targets argument checked: texts, their number, or None."""
    if targets is None:
        return None
    if isinstance(targets, bool):
        raise TypeError("targets is a list of target texts, their number or None, not bool")
    if isinstance(targets, int):
        return targets
    if isinstance(targets, (str, bytes)) or not isinstance(targets, collections.abc.Iterable):
        raise TypeError(f"targets is a list of target texts, their number or None, not "
                        f"{type(targets).__name__}"
                        + (f" {targets!r:.60}" if isinstance(targets, (str, bytes)) else ""))
    targets = list(targets)
    for k, t in enumerate(targets):
        if not isinstance(t, str):
            raise TypeError(f"targets[{k}] is a text (str), not {type(t).__name__}")
    return targets


def parse_result(raw: bytes, report_mode: Optional[float], targets: Targets):
    """(lexicon, curves, trace, complete) of a result file's bytes.

    `report_mode` None: the layout that reads the file, texts of one line
    each preferred (a lexicon of one unit whose text runs over many lines
    reads nearly anything).  `targets`: the target texts, their number, or
    None (then every number after "curves" is a curve value, and the curves'
    target column holds 1, 2, ...)."""
    if not isinstance(raw, (bytes, bytearray, memoryview)):
        raise TypeError(f"raw is the result file's bytes, not {type(raw).__name__}")
    raw = bytes(raw)
    targets = _targets(targets)
    if report_mode is not None and (isinstance(report_mode, bool) or
                                    not isinstance(report_mode, (int, float))):
        raise TypeError(f"report_mode is a number or None, not {type(report_mode).__name__}")
    _refuse_impossible(raw)
    if report_mode is None:
        modes = ["trace", "lexicon", "curves"]
    else:
        modes = [_MODES.get(report_mode, "curves")]
    names = None
    curve_lines = None
    if isinstance(targets, int):
        curve_lines = 10 * max(targets, 0)
    elif targets is not None:
        names = list(targets)
        curve_lines = 10 * len(names)
    # A layout that is known needs no one-line pass: the ordered pass tries
    # one-line texts first anyway.
    readings = ((ONE_LINE,) if report_mode is None else ()) + (SEVERAL_LINES_ORDERED, SEVERAL_LINES)
    lines = _Lines(raw)
    for allow_cut, texts, mode in itertools.product((False, True), readings, modes):
        parser = _Parser(lines, mode, curve_lines, allow_cut, texts)
        if not allow_cut and not parser.ends_complete():
            continue
        parsed = parser.run()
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
    if not isinstance(source, (str, os.PathLike)):
        raise TypeError(f"source is the result file's bytes, its path or a run directory, not "
                        f"{'None' if source is None else type(source).__name__}")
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
    targets = _targets(targets)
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
