"""A parameter file read exactly as the program reads it, field by field,
with warnings for what is legal but almost surely a slip.

The reading itself is the program's own (unitlearn's bound reader), and so
is the cut between a number and the text after it that the run ignores
(`_native.number_length`); this module only looks at what was read.  Each warning is one small function of
`_CHECKS`, which is also the list of what is flagged:

- a byte-order mark (its bytes become the start of the data file's name);
- line feeds without a carriage return (a line feed alone does not end a
  number field: "1 LF 2" reads as 12), and carriage returns without a line
  feed;
- text after a number that the number's reading ignored ("0.5x", "1.2.3"),
  or a number field that holds no number (read as 0);
- a target without its final "/" (it never equals a unit);
- fewer targets listed than counted (the file ends first), or more (the
  extra lines are never read);
- a data file name over 129 characters (the program refuses it);
- a report mode other than 0, 1 and 2 (it writes the curves alone);
- min_units or max_units that are not whole numbers of 1 or more, or
  min_units above max_units;
- max_items that is not a whole number from 1 to 10 (the run stops);
- a stream length of 0 or less (no step), or above 16,777,216 characters
  (the run is refused);
- with the data file: a stream length below or above its characters, line
  ends in it (they become parts of items), no "/" in it at all;
- a seed that starts the generator as another, plainer seed does, or at 0.

The data file is never read whole: a regular file's size comes from the
file system and at most the characters a run could read are looked at; a
named pipe or a device is not opened at all (check says it cannot count
it), so the check never waits and never fills the memory.

`DataFile` (data_file.py) is how the data file is looked at;
`check_study.report` does the same checks for every run of a study file and
every condition's stream.
"""

from __future__ import annotations

import re
from dataclasses import dataclass, field
from functools import cached_property
from pathlib import Path
from typing import Callable, Iterable, Iterator, Optional

from . import seeds
from .data_file import DataFile, longest_stream as _longest_stream

# Fields that hold numbers: number fields, and the texts read as numbers.
_NUMBER_TEXTS = ("seed", "decay", "interference")

_HAS_DIGIT = re.compile(rb"\d")


@dataclass(frozen=True)
class Finding:
    """One warning: the field it is about ("" for the file), its line (1 for
    the first; 0 for the whole file) and what is wrong."""

    field: str
    line: int
    message: str

    def __str__(self) -> str:
        where = f"line {self.line}" if self.line else "file"
        return f"{where}{f' ({self.field})' if self.field else ''}: {self.message}"


@dataclass(frozen=True)
class _Field:
    name: str
    index: int
    is_number: bool
    number: float
    text: bytes    # a text field's text; b"" for a number
    source: bytes  # the bytes it was read from, through its separator
    line: int      # the line where its characters begin

    @property
    def label(self) -> str:
        return f"{self.name} {self.index}" if self.index else self.name


def _bytes(value) -> bytes:
    if value is None:
        return b""
    if isinstance(value, str):
        return value.encode("utf-8", "surrogateescape")
    return bytes(value)


def read(data: bytes):
    """The program's reading of the parameter file `data`
    (a unitlearn.ParameterReading)."""
    import unitlearn
    return unitlearn.read_parameter_file(data)


def _line_ends(data: bytes) -> list[int]:
    """Offsets just past each line end (CR LF, CR or LF)."""
    return [m.end() for m in re.finditer(rb"\r\n|\r|\n", data)]


def _line_of(offset: int, ends: list[int]) -> int:
    return 1 + sum(1 for e in ends if e <= offset)


def _fields(reading, ends: list[int]) -> list[_Field]:
    out, offset = [], 0
    for f in reading.fields:
        number = isinstance(f.value, float) or (
            isinstance(f.value, int) and not isinstance(f.value, bool))
        source = _bytes(f.source)
        line = _line_of(offset + len(source) - len(source.lstrip(b" \r\n")), ends)
        offset += len(source)
        out.append(_Field(f.name, f.index, number, float(f.value) if number else 0.0,
                          b"" if number else _bytes(f.value), source, line))
    return out


def _show(text: bytes) -> str:
    return repr(text.decode("utf-8", "surrogateescape"))


def _g(value: float) -> str:
    return f"{value:.9g}"


# --- The warnings ----------------------------------------------------------------


@dataclass
class _Context:
    """Everything a warning looks at."""

    data: bytes
    reading: object
    fields: list[_Field]
    ends: list[int]
    stream: Optional[DataFile] = None
    values: dict = field(default_factory=dict)
    lines: dict = field(default_factory=dict)

    def __post_init__(self):
        for f in self.fields:
            if f.index == 0:
                self.values[f.name] = f.number if f.is_number else f.text
                self.lines[f.name] = f.line

    @property
    def failure(self) -> int:
        return self.reading.failure.code if self.reading.failure is not None else 0

    def number(self, name: str) -> Optional[float]:
        value = self.values.get(name)
        return value if isinstance(value, float) else None

    def at(self, name: str, message: str) -> Finding:
        return Finding(name, self.lines.get(name, 0), message)

    @cached_property
    def target_count(self) -> float:
        return self.number("target_count") or 0.0


def _byte_order_mark(c: _Context) -> Iterator[Finding]:
    if c.data.startswith((b"\xef\xbb\xbf", b"\xff\xfe", b"\xfe\xff")):
        yield Finding("", 1, "the file begins with a byte-order mark: its bytes are read as "
                             "the first characters of the data file name")


def _unpaired_line_ends(c: _Context) -> Iterator[Finding]:
    for pattern, what, effect in (
        (rb"(?<!\r)\n", "a line feed without a carriage return",
         "a line feed alone does not end a number field (\"1 LF 2\" reads as 12)"),
        (rb"\r(?!\n)", "a carriage return without a line feed",
         "the program's files end their lines with CR LF"),
    ):
        offsets = [m.start() for m in re.finditer(pattern, c.data)]
        if offsets:
            lines = sorted({_line_of(o, c.ends) for o in offsets})
            shown = ", ".join(map(str, lines[:8])) + (", ..." if len(lines) > 8 else "")
            yield Finding("", 0, f"{len(offsets)} line end(s) made of {what} "
                                 f"(lines {shown}): {effect}")


def _number_part(gathered: bytes) -> tuple[bytes, bytes]:
    """The number at the start of a field's characters, and what follows it,
    as the program's own number reading cuts them."""
    from . import _native
    used = _native.number_length(gathered)
    return gathered[:used], gathered[used:]


def _field_characters(source: bytes) -> bytes:
    """A number field's own characters: its source without the blanks around
    it and the separator after it."""
    body = source.lstrip(b" ")
    for end in (b"\r\n", b"\r", b","):
        if body.endswith(end) and not (end == b"\r" and body.endswith(b"\n\r")):
            body = body[:-len(end)]
            break
    return body.rstrip(b" ").replace(b"\x00", b"")


def _ignored_text(c: _Context) -> Iterator[Finding]:
    for f in c.fields:
        if not (f.is_number or f.name in _NUMBER_TEXTS):
            continue
        own = _field_characters(f.source) if f.is_number else f.text
        number, rest = _number_part(own)
        rest = rest.strip(b" \t\r\n")
        if own.strip(b" \t\r\n") and not _HAS_DIGIT.search(number):
            yield Finding(f.label, f.line, f"{_show(own.strip())} holds no number: it is read "
                                           f"as 0")
        elif rest:
            yield Finding(f.label, f.line, f"{_show(rest)} after the number "
                                           f"{_show(number.strip())} is ignored")


def _targets_without_slash(c: _Context) -> Iterator[Finding]:
    for f in c.fields:
        if f.name == "target" and not f.text.endswith(b"/"):
            yield Finding(f.label, f.line, f"the target {_show(f.text)} does not end with "
                                           f"\"/\": it never equals a unit, its curve is 0")


def _targets_counted(c: _Context) -> Iterator[Finding]:
    listed = sum(1 for f in c.fields if f.name == "target")
    count = c.target_count
    if count > 0 and listed < round(count) and c.failure == 62:
        yield Finding("target_count", 0, f"{count:g} targets are counted but the file lists "
                                         f"only {listed}: the run stops with \"Entrée hors "
                                         f"des limites du fichier\"")


def _lines_never_read(c: _Context) -> Iterator[Finding]:
    unread = int(c.reading.unread_bytes)
    rest = c.data[len(c.data) - unread:] if unread else b""
    extra = [ln for ln in re.split(rb"\r\n|\r|\n", rest) if ln.strip(b" \t\x00\x1a")]
    if extra and not c.failure:
        what = "targets listed" if "target_count" in c.values else "fields"
        yield Finding("", _line_of(len(c.data) - unread, c.ends),
                      f"{len(extra)} more line(s) after the last field read are never read "
                      f"(more {what} than counted?)")


def _long_name(c: _Context) -> Iterator[Finding]:
    from . import _native

    # The longest name the program opens: the library's limit.
    limit = int(_native.LONGEST_FILE_NAME)
    name = c.values.get("data_file")
    if isinstance(name, bytes) and len(name) > limit:
        yield c.at("data_file", f"the data file name has {len(name)} characters: names over "
                                f"{limit} are refused (\"Nom de fichier incorrect\")")


def _report_mode(c: _Context) -> Iterator[Finding]:
    mode = c.number("report_mode")
    if mode is not None and mode not in (0, 1, 2):
        yield c.at("report_mode", f"report mode {_g(mode)} is neither 1 (a trace record "
                                  f"each step) nor 2 (the final lexicon): the result file "
                                  f"holds the curves alone (0 says so plainly)")


def _percept_sizes(low: float, high: float) -> str:
    """What percepts take under whole bounds, as the draw gives it: from
    floor((high - low + 1) x draw) + low for draws in (0, 1)."""
    span = high - low + 1
    first, last = (low, high) if span > 0 else (low, low) if span == 0 else (high + 1, low - 1)
    if first == last:
        return f"every percept takes {_g(first)} unit{'s' if first != 1 else ''}"
    return f"percepts take {_g(first)} to {_g(last)} units"


def _unit_bounds(c: _Context) -> Iterator[Finding]:
    low, high = c.number("min_units"), c.number("max_units")
    if low is None or high is None:
        return
    for name, value in (("min_units", low), ("max_units", high)):
        if value != int(value):
            yield c.at(name, f"{name} {_g(value)} is not a whole number: a percept's size is "
                             f"then never whole, and the step's passes never end by count")
    if low != int(low) or high != int(high):
        return
    if high < 1:
        yield c.at("max_units", f"max_units {_g(high)} is below 1: "
                                f"{_percept_sizes(low, high)}")
    elif low > high:
        yield c.at("min_units", f"min_units {_g(low)} is above max_units {_g(high)}: "
                                f"{_percept_sizes(low, high)}, not a size between them")
    elif low < 1:
        yield c.at("min_units", f"min_units {_g(low)} is below 1: a percept of 0 units ends "
                                f"its step's passes only at the end of the window")


def _max_items(c: _Context) -> Iterator[Finding]:
    items = c.number("max_items")
    if items is not None and not (1 <= items <= 10 and items == int(items)):
        yield c.at("max_items", f"max_items {_g(items)} is not a whole number from 1 to 10: "
                                f"the run stops with \"Indice en dehors des limites\"")


def _stream_length_bounds(c: _Context) -> Iterator[Finding]:
    length = c.number("stream_length")
    if length is None:
        return
    if length <= 0:
        ending = (" and stops with \"Dépassement de capacité\" as its curves are closed"
                  if c.target_count > 0 else "")
        yield c.at("stream_length", f"the stream length {_g(length)} is 0 or less: the run "
                                    f"makes no step, reads nothing{ending}")
    elif length > _longest_stream():
        yield c.at("stream_length", f"the stream length {_g(length)} is beyond "
                                    f"{_longest_stream():,} characters, the most a run counts: "
                                    f"it is refused with \"Dépassement de capacité\" before "
                                    f"reading (a longer corpus takes consecutive runs, see "
                                    f"the README's \"Failures and limits\")")


def _stream_against_data(c: _Context) -> Iterator[Finding]:
    length, stream = c.number("stream_length"), c.stream
    if stream is None or length is None:
        return
    if stream.characters is None:
        yield c.at("data_file", f"the data file {stream.name!r} {stream.problem}")
        return
    if length <= 0 or length > _longest_stream():
        return
    size = stream.characters
    if length > size:
        yield c.at("stream_length", f"the stream length {_g(length)} is beyond the data "
                                    f"file's {size} characters: the run would stop with "
                                    f"\"Entrée hors des limites du fichier\"")
    elif length < size:
        yield c.at("stream_length", f"the stream length {_g(length)} is below the data "
                                    f"file's {size} characters: the run walks only about the "
                                    f"first {_g(length)} (to the end of the record holding "
                                    f"them); the rest is never read")


def _data_line_ends(c: _Context) -> Iterator[Finding]:
    stream = c.stream
    if stream is None or stream.characters is None:
        return
    found = re.search(rb"\r\n|\r|\n", stream.looked_at)
    if found:
        count = len(re.findall(rb"\r\n|\r|\n", stream.looked_at))
        yield c.at("data_file", f"the data file holds {count} line end(s) (the first at "
                                f"character {found.start() + 1}): every byte is a character "
                                f"of the stream, so a line end becomes part of the next item "
                                f"(units such as '\\nne/' enter the lexicon)")


def _data_without_items(c: _Context) -> Iterator[Finding]:
    stream = c.stream
    if stream is None or stream.characters is None or not stream.characters:
        return
    if b"/" not in stream.looked_at:
        yield c.at("data_file", "the data file holds no \"/\": it has no items, and the "
                                "run's first fill reads to its end and stops with \"Entrée "
                                "hors des limites du fichier\"")


def _seed(c: _Context) -> Iterator[Finding]:
    if not c.failure and "seed" in c.values:
        written = c.values["seed"].decode("utf-8", "surrogateescape").strip()
        message = seeds.alias_message(float(c.reading.seed), written)
        if message:
            yield Finding("seed", 0, message)


_CHECKS: tuple[Callable[[_Context], Iterable[Finding]], ...] = (
    _byte_order_mark, _unpaired_line_ends, _ignored_text, _targets_without_slash,
    _targets_counted, _lines_never_read, _long_name, _report_mode, _unit_bounds, _max_items,
    _stream_length_bounds, _stream_against_data, _data_line_ends, _data_without_items, _seed,
)


def _data_file(reading, directory) -> Optional[DataFile]:
    name_field = reading.field("data_file")
    if directory is None or name_field is None:
        return None
    name = _bytes(name_field.value).decode("utf-8", "surrogateescape").replace("\\", "/")
    path = Path(name)
    return DataFile.at(path if path.is_absolute() else Path(directory) / path)


def check(data: bytes, directory: str | Path | None = None, *,
          stream: DataFile | bytes | None = None):
    """Reads the parameter file `data` as the program does and returns that
    reading and the list of Findings.  `directory`: where the run would be
    (for the data file); `stream`: the data file itself (its bytes, or a
    DataFile), instead; neither: the data file is not looked at."""
    if not isinstance(data, (bytes, bytearray, memoryview)):
        raise TypeError(f"data is the parameter file's bytes, not {type(data).__name__}")
    data = bytes(data)
    reading = read(data)
    ends = _line_ends(data)
    if isinstance(stream, (bytes, bytearray, memoryview)):
        stream = DataFile.of_bytes("(in memory)", bytes(stream))
    elif stream is None:
        stream = _data_file(reading, directory)
    context = _Context(data, reading, _fields(reading, ends), ends, stream)
    findings = [finding for rule in _CHECKS for finding in rule(context)]
    return reading, findings


def report(data: bytes, directory: str | Path | None, name: str = "prm98.tmp") -> tuple[str, int]:
    """The text `python3 -m unitlearn check` prints, and its exit status:
    0 when nothing is flagged, 1 when something is, 2 when a run would stop
    at this file."""
    reading, findings = check(data, directory)
    lines = [f"{name}: read as the program reads it"]
    for f in _fields(reading, _line_ends(data)):
        kind, value = ("number", _g(f.number)) if f.is_number else ("text", _show(f.text))
        lines.append(f"  {f.label:<18} {kind:<6} {value:<24} from {_show(f.source)}")
    if reading.failure is not None:
        lines.append(f"  the reading stops: {reading.failure.code} {reading.failure.report}")
    else:
        for value_name in ("seed", "decay", "interference"):
            lines.append(f"  {value_name + ' value':<18} {'single':<6} "
                         f"{float(getattr(reading, value_name)):.9g}")
        lines.append(f"  {reading.unread_bytes} byte(s) after the last field are not read")
    lines += _warning_lines(findings)
    status = 2 if reading.failure is not None else (1 if findings else 0)
    return "\n".join(lines), status


def _warning_lines(findings) -> list[str]:
    if not findings:
        return ["no warnings"]
    return [f"{len(findings)} warning(s):"] + [f"  {f}" for f in findings]
