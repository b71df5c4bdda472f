"""A parameter file read exactly as the program reads it, field by field,
with warnings for what is legal but almost surely a slip.

The reading itself is the program's own (unitlearn's bound reader); this
module only looks at what it read:

- text after a number that the number's reading ignored ("0.5x", "1.2.3"),
  or a number field that holds no number (read as 0);
- line feeds without a carriage return (a line feed alone does not end a
  number field: "1 LF 2" reads as 12), and carriage returns without a line
  feed;
- a byte-order mark (its bytes become the start of the data file's name);
- a target without its final "/" (it never equals a unit);
- fewer targets listed than counted (the file ends first), or more (the
  extra lines are never read);
- a stream length beyond the data file's characters (the run would stop with
  "Entrée hors des limites du fichier");
- a data file name over 129 characters (the program refuses it);
- a seed that starts the generator as another, plainer seed does, or at 0.
"""

from __future__ import annotations

import re
from dataclasses import dataclass
from pathlib import Path

from . import seeds

NAME_LIMIT = 129
# Fields that hold numbers: number fields, and the texts read as numbers.
_NUMBER_TEXTS = ("seed", "decay", "interference")

_SPACE = r"[ \t\r\n]*"
_DECIMAL = re.compile(
    rf"{_SPACE}[+-]?{_SPACE}(?:\d(?:{_SPACE}\d)*)?(?:{_SPACE}\.(?:{_SPACE}\d)*)?"
    rf"(?:{_SPACE}[EeDd](?:{_SPACE}[+-])?(?:{_SPACE}\d)*)?(?:{_SPACE}[#!%&])?")
_RADIX = re.compile(r"[ \t\n]*&(?:[Hh][+-]?[0-9A-Fa-f]*|[Oo]?[+-]?[0-7]*)[#!%&]?")
_HAS_DIGIT = re.compile(r"\d")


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


def _fields(reading) -> list[_Field]:
    out = []
    for f in reading.fields:
        number = isinstance(f.value, float) or (
            isinstance(f.value, int) and not isinstance(f.value, bool))
        out.append(_Field(f.name, f.index, number, float(f.value) if number else 0.0,
                          b"" if number else _bytes(f.value), _bytes(f.source)))
    return out


def _show(text: bytes) -> str:
    return repr(text.decode("utf-8", "surrogateescape"))


def _number_part(gathered: bytes) -> tuple[bytes, bytes]:
    """The number at the start of a field's characters, and what follows it."""
    text = gathered.decode("latin-1")
    match = _RADIX.match(text) or _DECIMAL.match(text)
    used = match.end() if match else 0
    return text[:used].encode("latin-1"), text[used:].encode("latin-1")


def _field_characters(source: bytes, is_number: bool) -> bytes:
    """A field's own characters: its source without the blanks before it and
    the separator after it."""
    body = source.lstrip(b" ")
    for end in (b"\r\n", b"\r", b","):
        if body.endswith(end) and not (end == b"\r" and body.endswith(b"\n\r")):
            body = body[:-len(end)]
            break
    body = body.rstrip(b" ") if is_number else body
    return body.replace(b"\x00", b"")


def _line_ends(data: bytes) -> list[int]:
    """Offsets just past each line end (CR LF, CR or LF)."""
    return [m.end() for m in re.finditer(rb"\r\n|\r|\n", data)]


def _line_of(offset: int, ends: list[int]) -> int:
    return 1 + sum(1 for e in ends if e <= offset)


def check(data: bytes, directory: str | Path | None = None):
    """Reads the parameter file `data` as the program does and returns that
    reading and the list of Findings.  `directory`: where the run would be
    (for the data file); None: the data file is not looked at."""
    reading = read(data)
    fields = _fields(reading)
    findings: list[Finding] = []
    ends = _line_ends(data)

    if data.startswith(b"\xef\xbb\xbf") or data.startswith((b"\xff\xfe", b"\xfe\xff")):
        findings.append(Finding("", 1, "the file begins with a byte-order mark: its bytes "
                                       "are read as the first characters of the data file name"))
    lf_only = [m.start() for m in re.finditer(rb"(?<!\r)\n", data)]
    cr_only = [m.start() for m in re.finditer(rb"\r(?!\n)", data)]
    for offsets, what, effect in (
        (lf_only, "a line feed without a carriage return",
         "a line feed alone does not end a number field (\"1 LF 2\" reads as 12)"),
        (cr_only, "a carriage return without a line feed",
         "the program's files end their lines with CR LF"),
    ):
        if offsets:
            lines = sorted({_line_of(o, ends) for o in offsets})
            shown = ", ".join(map(str, lines[:8])) + (", ..." if len(lines) > 8 else "")
            findings.append(Finding("", 0, f"{len(offsets)} line end(s) made of {what} "
                                           f"(lines {shown}): {effect}"))

    offset = 0
    values: dict[str, object] = {}
    targets_read = 0
    for field in fields:
        source, name, is_number, text = field.source, field.name, field.is_number, field.text
        line = _line_of(offset + len(source) - len(source.lstrip(b" \r\n")), ends)
        offset += len(source)
        values[name] = field.number if is_number else text
        if name == "target":
            targets_read += 1
            if not text.endswith(b"/"):
                findings.append(Finding(field.label, line,
                                        f"the target {_show(text)} does not end "
                                        f"with \"/\": it never equals a unit, its curve is 0"))
        if is_number or name in _NUMBER_TEXTS:
            own = _field_characters(source, True) if is_number else text
            number, rest = _number_part(own)
            rest = rest.strip(b" \t\r\n")
            if own.strip(b" \t\r\n") and not _HAS_DIGIT.search(number.decode("latin-1")):
                findings.append(Finding(field.label, line,
                                        f"{_show(own.strip())} holds no number: "
                                        f"it is read as 0"))
            elif rest:
                findings.append(Finding(field.label, line,
                                        f"{_show(rest)} after the number "
                                        f"{_show(number.strip())} is ignored"))

    failure = reading.failure.code if reading.failure is not None else 0
    count = values.get("target_count")
    if isinstance(count, (int, float)) and count > 0 and targets_read < round(count) \
            and failure == 62:
        findings.append(Finding("target_count", 0,
                                f"{count:g} targets are counted but the file lists only "
                                f"{targets_read}: the run stops with \"Entrée hors des "
                                f"limites du fichier\""))
    unread = int(reading.unread_bytes)
    rest = data[len(data) - unread:] if unread else b""
    extra = [ln for ln in re.split(rb"\r\n|\r|\n", rest) if ln.strip(b" \t\x00\x1a")]
    if extra and not failure:
        what = ("targets listed" if "target_count" in values else "fields")
        findings.append(Finding("", _line_of(len(data) - unread, ends),
                                f"{len(extra)} more line(s) after the last field read are "
                                f"never read (more {what} than counted?)"))

    name = values.get("data_file")
    if isinstance(name, bytes) and len(name) > NAME_LIMIT:
        findings.append(Finding("data_file", 1, f"the data file name has {len(name)} "
                                               f"characters: names over {NAME_LIMIT} are "
                                               f"refused (\"Nom de fichier incorrect\")"))
    length = values.get("stream_length")
    if directory is not None and isinstance(name, bytes) and isinstance(length, (int, float)):
        path = Path(name.decode("utf-8", "surrogateescape").replace("\\", "/"))
        path = path if path.is_absolute() else Path(directory) / path
        try:
            stream = path.read_bytes()
        except OSError:
            findings.append(Finding("data_file", 1, f"the data file {str(path)!r} cannot be "
                                                    f"read"))
        else:
            stop = stream.find(b"\x1a")
            size = len(stream) if stop < 0 else stop
            if length > size:
                findings.append(Finding("stream_length", 0,
                                        f"the stream length {length:g} is beyond the data "
                                        f"file's {size} characters: the run would stop with "
                                        f"\"Entrée hors des limites du fichier\""))

    if not failure and "seed" in values:
        written = values["seed"].decode("utf-8", "surrogateescape").strip()
        message = seeds.alias_message(float(reading.seed), written)
        if message:
            findings.append(Finding("seed", 0, message))
    return reading, findings


def report(data: bytes, directory: str | Path | None, name: str = "prm98.tmp") -> tuple[str, int]:
    """The text `python3 -m unitlearn check` prints, and its exit status:
    0 when nothing is flagged, 1 when something is, 2 when a run would stop
    at this file."""
    reading, findings = check(data, directory)
    lines = [f"{name}: read as the program reads it"]
    for field in _fields(reading):
        if field.is_number:
            kind, value = "number", f"{field.number:.9g}"
        else:
            kind, value = "text", _show(field.text)
        lines.append(f"  {field.label:<18} {kind:<6} {value:<24} from {_show(field.source)}")
    if reading.failure is not None:
        lines.append(f"  the reading stops: {reading.failure.code} {reading.failure.report}")
    else:
        for value_name in ("seed", "decay", "interference"):
            lines.append(f"  {value_name + ' value':<18} {'single':<6} "
                         f"{float(getattr(reading, value_name)):.9g}")
        lines.append(f"  {reading.unread_bytes} byte(s) after the last field are not read")
    if findings:
        lines.append(f"{len(findings)} warning(s):")
        lines += [f"  {f}" for f in findings]
    else:
        lines.append("no warnings")
    status = 2 if reading.failure is not None else (1 if findings else 0)
    return "\n".join(lines), status
