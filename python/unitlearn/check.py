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
from decimal import Decimal, InvalidOperation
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


def _get(obj, name, default=None):
    return obj.get(name, default) if isinstance(obj, dict) else getattr(obj, name, default)


def _bytes(value) -> bytes:
    if value is None:
        return b""
    if isinstance(value, str):
        return value.encode("latin-1")
    return bytes(value)


def read(data: bytes):
    """The program's reading of the parameter file `data`."""
    import unitlearn
    return unitlearn.read_parameter_file(data)


def _label(field) -> str:
    name, index = _get(field, "name"), _get(field, "index", 0)
    return f"{name} {index}" if index else name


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


def _decimal_of(text: str) -> Decimal | None:
    try:
        return Decimal(text.strip())
    except InvalidOperation:
        return None


def check(data: bytes, directory: str | Path | None = None):
    """Reads the parameter file `data` as the program does and returns that
    reading and the list of Findings.  `directory`: where the run would be
    (for the data file); None: the data file is not looked at."""
    reading = read(data)
    fields = list(_get(reading, "fields", []))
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
        source = _bytes(_get(field, "source"))
        name = _get(field, "name")
        line = _line_of(offset + len(source) - len(source.lstrip(b" \r\n")), ends)
        offset += len(source)
        is_number = bool(_get(field, "is_number"))
        text = _bytes(_get(field, "text"))
        values[name] = _get(field, "number") if is_number else text
        if name == "target":
            targets_read += 1
            if not text.endswith(b"/"):
                findings.append(Finding(_label(field), line,
                                        f"the target {text.decode('latin-1')!r} does not end "
                                        f"with \"/\": it never equals a unit, its curve is 0"))
        if is_number or name in _NUMBER_TEXTS:
            own = _field_characters(source, True) if is_number else text
            number, rest = _number_part(own)
            rest = rest.strip(b" \t\r\n")
            if rest:
                findings.append(Finding(_label(field), line,
                                        f"{rest.decode('latin-1')!r} after the number "
                                        f"{number.strip().decode('latin-1')!r} is ignored"))
            elif own.strip(b" \t\r\n") and not _HAS_DIGIT.search(number.decode("latin-1")):
                findings.append(Finding(_label(field), line,
                                        f"{own.strip().decode('latin-1')!r} holds no number: "
                                        f"it is read as 0"))

    failure = int(_get(reading, "failure_code", 0) or 0)
    count = values.get("target_count")
    if isinstance(count, (int, float)) and count > 0 and targets_read < round(count) \
            and failure == 62:
        findings.append(Finding("target_count", 0,
                                f"{count:g} targets are counted but the file lists only "
                                f"{targets_read}: the run stops with \"Entrée hors des "
                                f"limites du fichier\""))
    unread = int(_get(reading, "unread_bytes", 0) or 0)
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
        path = Path(name.decode("latin-1").replace("\\", "/"))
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
        seed = float(_get(reading, "seed"))
        message = seeds.alias_message(seed)
        written = _decimal_of(values["seed"].decode("latin-1"))
        if message is None and written is not None and written != Decimal(seed):
            message = (f"the seed {values['seed'].decode('latin-1').strip()!r} is read as "
                       f"{seeds._show(seed)} (a single)")
        if message:
            findings.append(Finding("seed", 0, message))
    return reading, findings


def report(data: bytes, directory: str | Path | None, name: str = "prm98.tmp") -> tuple[str, int]:
    """The text `python3 -m unitlearn check` prints, and its exit status:
    0 when nothing is flagged, 1 when something is, 2 when the program
    could not read the file."""
    reading, findings = check(data, directory)
    lines = [f"{name}: read as the program reads it"]
    for field in _get(reading, "fields", []):
        label = _label(field)
        if _get(field, "is_number"):
            value = f"{float(_get(field, 'number')):.9g}"
            kind = "number"
        else:
            value = repr(_bytes(_get(field, "text")).decode("latin-1"))
            kind = "text"
        source = _bytes(_get(field, "source")).decode("latin-1")
        lines.append(f"  {label:<16} {kind:<6} {value:<24} from {source!r}")
    failure = int(_get(reading, "failure_code", 0) or 0)
    if failure:
        lines.append(f"  the reading stops: {failure} {_get(reading, 'report', '')}")
    else:
        for name_ in ("seed", "decay", "interference"):
            lines.append(f"  {name_ + ' value':<16} {'single':<6} "
                         f"{float(_get(reading, name_)):.9g}")
        unread = int(_get(reading, "unread_bytes", 0) or 0)
        lines.append(f"  {unread} byte(s) after the last field are not read")
    if findings:
        lines.append(f"{len(findings)} warning(s):")
        lines += [f"  {f}" for f in findings]
    else:
        lines.append("no warnings")
    return "\n".join(lines), 2 if failure and not findings else (1 if findings or failure else 0)
