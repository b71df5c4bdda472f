"""The parameter file prm98.tmp: writing it (`Params.to_prm`) and reading it
exactly as the program does (`Params.read`, `read_parameter_file`).

Every number of a run is a single (IEEE 754 binary32).  A `Params` holds its
numbers as the singles the run will use: assigning 0.02 stores the single
nearest to 0.02 (0.0199999995529651641845703125), and `to_prm` writes a
decimal that the program reads back as that same single.  Texts are `str`;
they become bytes as UTF-8, with undecodable bytes kept as surrogates
("surrogateescape"), so any byte string survives the trip.

The file's field rules, in short: fields are ended by a comma or a carriage
return (CR, optionally followed by LF).  A line feed alone ends nothing: in
a number field it is skipped ("1 LF 2 LF" reads as 12), in a plain text it
is dropped ("a LF b LF" reads as "ab").  A number field takes the number at
its start and ignores the rest ("0.5x" is 0.5, "x0.5" is 0).  A text field is
taken as written, without the blanks around it; quotes keep commas, blanks
and line ends in it.  A target is compared byte for byte with the units of
the lexicon, which always end with "/": a target written without its final
"/" never matches, and its curve is 0 throughout.
"""

from __future__ import annotations

import collections.abc
import dataclasses
import math
import numbers
import os
import warnings
from dataclasses import dataclass
from fractions import Fraction
from typing import NamedTuple, Optional, Tuple, Union

from .results import Failure, RunFailure

ENCODING = "utf-8"
ERRORS = "surrogateescape"

Source = Union[bytes, bytearray, memoryview, str, "os.PathLike[str]"]


def _kind(value) -> str:
    return "None" if value is None else type(value).__name__


def require_number(value, what: str = "value"):
    """`value` when it is a number (int, float, a numpy number; not a bool
    nor a text); else TypeError naming `what`."""
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"{what} is a number, not {_kind(value)} ({value!r:.60})")
    return value


def require_text(value, what: str) -> str:
    """`value` when it is a str; else TypeError naming `what` (bytes are
    refused: their repr would become the text)."""
    if not isinstance(value, str):
        hint = (" (decode bytes with .decode('utf-8', 'surrogateescape'))"
                if isinstance(value, (bytes, bytearray, memoryview)) else "")
        raise TypeError(f"{what} is a text (str), not {_kind(value)}{hint}")
    return value


def require_texts(values, what: str) -> Tuple[str, ...]:
    """A list (or other sequence) of texts as a tuple; TypeError naming
    `what` for one text given alone or anything else."""
    if isinstance(values, (str, bytes, bytearray, memoryview)) or not isinstance(
            values, collections.abc.Iterable):
        raise TypeError(f"{what} is a list of texts (str), not {_kind(values)}"
                        + (f" {values!r:.60}" if isinstance(values, (str, bytes)) else ""))
    values = tuple(values)
    for k, value in enumerate(values):
        require_text(value, f"{what}[{k}]")
    return values


# The seed's line in a parameter file (from 0): after the data file's name
# and the report mode.
_SEED_LINE = 2


def single(value: float) -> float:
    """`value` stored as a single: the nearest binary32, halves to even, as
    a run stores it (the library's rounding, its one home).  Raises
    ValueError for values a single cannot hold (the program stops such a
    run with "Dépassement de capacité"), TypeError for what is no number."""
    from . import _native

    value = float(require_number(value))
    if not math.isfinite(value):
        raise ValueError(f"{value!r} is not a finite number")
    try:
        return _native.single(value)
    except ValueError:
        raise ValueError(f"{value!r} is beyond the range of a single") from None


def _ulp(value: float) -> Fraction:
    """The spacing of singles at `value` (a single)."""
    m, e = math.frexp(abs(value)) if value else (0.5, -125)
    return Fraction(2) ** (max(e, -125) - 24)


def number_text(value: float) -> str:
    """A decimal text that the program's number reading turns into the single
    `value` (already a single): the shortest such decimal, unless that one
    lies close to the middle between two singles, then nine digits."""
    if value == 0:
        return "0"
    if value == math.floor(value) and abs(value) < 1e16:
        return str(int(value))
    # Nine significant digits always identify a single; fewer often do.
    text = next(t for t in (f"{value:.{d}g}" for d in range(1, 10))
                if single(float(t)) == value)
    # A decimal within a quarter of the spacing of singles is read as
    # `value` whatever the last bit of the reader's double.
    if abs(Fraction(text) - Fraction(value)) * 4 > _ulp(value):
        text = f"{value:.9g}"
    return text


def _bytes_of(text: str) -> bytes:
    return text.encode(ENCODING, ERRORS)


def text_field(text: str, what: str = "text") -> bytes:
    """The bytes of a text field that the program reads back as `text`:
    plain when that is read back unchanged, else between quotes."""
    b = _bytes_of(text)
    if b"\x00" in b or b"\x1a" in b:
        raise ValueError(f"{what} {text!r}: a byte 0 is dropped and a byte 26 ends the file")
    plain = not any(c in b for c in (b",", b"\r", b"\n")) and not b.startswith(
        (b" ", b"\t", b'"')) and not b.endswith(b" ")
    if plain:
        return b
    if b'"' in b:
        raise ValueError(f"{what} {text!r} cannot be written in a parameter file: it needs "
                         "quotes (for a comma, a line end or blanks at its ends) and holds one")
    return b'"' + b + b'"'


_NUMBERS = ("report_mode", "seed", "decay", "interference", "min_units", "max_units",
            "max_items", "new_weight", "match_bonus", "repeat_bonus", "threshold")


def longest_stream() -> int:
    """The longest stream length a run accepts (16,777,216 characters: the
    count of characters read is a single).  A longer one is refused with 6,
    "Dépassement de capacité", before the data file is read."""
    from . import _native
    return int(_native.LONGEST_STREAM)


def _stream_length(value) -> float:
    value = single(require_number(value, "stream_length"))
    if value > longest_stream():
        warnings.warn(f"stream_length {value:.9g} is beyond {longest_stream():,} characters, the "
                      f"most a run counts: the run is refused with \"Dépassement de capacité\" "
                      f"(study a longer corpus in consecutive runs, see the README's "
                      f"\"Failures and limits\")", stacklevel=4)
    return value


def _preload(pairs) -> Tuple[Tuple[str, float], ...]:
    if isinstance(pairs, (str, bytes)) or not isinstance(pairs, collections.abc.Iterable):
        raise TypeError(f"preload is a list of (unit, weight) pairs, not {_kind(pairs)}")
    out = []
    for k, pair in enumerate(pairs):
        if isinstance(pair, (str, bytes)) or not isinstance(pair, collections.abc.Sequence) \
                or len(pair) != 2:
            raise TypeError(f"preload[{k}] is a (unit, weight) pair, not {pair!r:.60}")
        out.append((require_text(pair[0], f"preload[{k}]'s unit"),
                    single(require_number(pair[1], f"preload[{k}]'s weight"))))
    if len(out) > 1000:
        raise ValueError("a preloaded lexicon holds at most 1000 units")
    return tuple(out)


@dataclass(eq=True, repr=False)
class Params:
    """The fields of a parameter file, in file order.

    Numbers are stored as singles (see `single`); `targets` and `preload` as
    tuples.  The defaults are the bundled example's (examples/language).
    """

    data_file: str = "stream.txt"
    """Name of the data file, relative to the run directory unless absolute;
    "/" or "\\" separate directories."""
    report_mode: float = 2
    """1: a trace record after every step; 2: the final lexicon; any other
    value: neither (the result file holds the curves alone)."""
    seed: float = 1
    """The generator's start value.  The first draw reduces 75 x seed
    modulo 65537: seeds congruent modulo 65537 give the same run (see the
    README, "Python", for the exact rule)."""
    preload: Optional[Tuple[Tuple[str, float], ...]] = None
    """A preloaded lexicon: (unit, weight) pairs in slot order, at most 1000;
    None for none (the preload flag 0).  An empty tuple writes the flag 1
    and the count 0."""
    decay: float = 0.02
    """Weight every unit loses at every step."""
    interference: float = 0.01
    """Weight lost by a unit per item it shares with a strong unit taken."""
    min_units: float = 1
    """Least number of units in a percept."""
    max_units: float = 3
    """Largest number of units in a percept (a draw of exactly 1, once in
    65536 steps, takes one more)."""
    max_items: float = 6
    """Items scanned ahead for one unit: a whole number from 1 to 10."""
    new_weight: float = 1
    """Weight of a unit when it is added."""
    match_bonus: float = 0.5
    """Weight added to a strong unit that was taken."""
    repeat_bonus: float = 0.5
    """Weight added to a known unit met again as an item or as a whole
    percept."""
    threshold: float = 1
    """Weight a unit must exceed to be taken whole (strong)."""
    stream_length: Optional[float] = None
    """Characters of the data file to walk, at most 16,777,216
    (`longest_stream()`: a longer one is refused, and setting it warns);
    None: the data's length (`run` fills it in; `to_prm` needs it)."""
    targets: Tuple[str, ...] = ()
    """Units whose learning curves the result file reports (at most 1488);
    the target count written is their number."""

    def __setattr__(self, name: str, value) -> None:
        if name in _NUMBERS:
            value = single(require_number(value, name))
        elif name == "stream_length":
            value = None if value is None else _stream_length(value)
        elif name == "data_file":
            value = require_text(value, name)
        elif name == "targets":
            value = require_texts(value, name)
        elif name == "preload":
            if value is not None:
                value = _preload(value)
        object.__setattr__(self, name, value)

    def __repr__(self) -> str:
        def shown(name):
            value = getattr(self, name)
            if isinstance(value, float):
                return number_text(value)
            if name == "preload" and value is not None:
                return "(" + ", ".join(f"({u!r}, {number_text(w)})" for u, w in value) + ")"
            return repr(value)
        return "Params(" + ", ".join(f"{f.name}={shown(f.name)}"
                                     for f in dataclasses.fields(self)) + ")"

    def replace(self, **changes) -> "Params":
        """A copy with some fields changed."""
        return dataclasses.replace(self, **changes)

    def to_prm(self, stream_length: Optional[float] = None) -> bytes:
        """The exact bytes of the parameter file: one field a line, each line
        ended by CR LF, texts quoted where they need it.  `stream_length` is
        used when the field is None."""
        return b"".join(f + b"\r\n" for f in self._prm_fields(stream_length))

    def prm_around_seed(self, stream_length: Optional[float] = None) -> tuple[bytes, bytes]:
        """`to_prm()` cut around its seed line: the bytes before that line
        and after it, for `prm_with_seed`.  A caller making the files of many
        seeds (a study's subjects) makes the rest once."""
        fields = self._prm_fields(stream_length)
        return (b"".join(f + b"\r\n" for f in fields[:_SEED_LINE]),
                b"".join(f + b"\r\n" for f in fields[_SEED_LINE + 1:]))

    @staticmethod
    def prm_with_seed(around: tuple[bytes, bytes], seed: float) -> bytes:
        """The parameter file that `prm_around_seed` was cut from, with the
        seed `seed`: the bytes of `replace(seed=seed).to_prm()`."""
        head, tail = around
        return head + number_text(single(seed)).encode() + b"\r\n" + tail

    def _prm_fields(self, stream_length: Optional[float]) -> list[bytes]:
        """The parameter file's lines, without their line ends."""
        length = self.stream_length if self.stream_length is not None else stream_length
        if length is None:
            raise ValueError("stream_length is None: give it, or run() with the data")
        fields = [text_field(self.data_file, "data_file"),
                  number_text(self.report_mode).encode(),
                  number_text(self.seed).encode()]
        if self.preload is None:
            fields.append(b"0")
        else:
            fields += [b"1", str(len(self.preload)).encode()]
            for unit, weight in self.preload:
                fields += [text_field(unit, "preloaded unit"), number_text(weight).encode()]
        for name in ("decay", "interference", "min_units", "max_units", "max_items",
                     "new_weight", "match_bonus", "repeat_bonus", "threshold"):
            fields.append(number_text(getattr(self, name)).encode())
        fields.append(number_text(single(require_number(length, "stream_length"))).encode())
        fields.append(str(len(self.targets)).encode())
        fields += [text_field(t, "target") for t in self.targets]
        return fields

    @classmethod
    def read(cls, source: Source) -> "Params":
        """The parameters of a parameter file, read as the program reads it
        (its own field reader).  `source` is the file's bytes, its path, or a
        run directory holding prm98.tmp.  Raises RunFailure when the program
        would stop at this file (with its code and report), ValueError when
        the file holds what a Params cannot say (a count that is not a whole
        number)."""
        return read_parameter_file(source).params()


class ParameterField(NamedTuple):
    """One field as the program read it."""

    name: str
    """"data_file", "report_mode", "seed", "preload_flag", "preload_count",
    "unit", "weight", "decay", "interference", "min_units", "max_units",
    "max_items", "new_weight", "match_bonus", "repeat_bonus", "threshold",
    "stream_length", "target_count" or "target"."""
    index: int
    """The preloaded entry's or the target's number (1, 2, ...); 0 otherwise."""
    value: Union[float, str]
    """A number field: the single read.  A text field: its text."""
    source: bytes
    """The file's bytes this field was read from, from the end of the
    previous field through the separator that ended it."""


@dataclass
class ParameterReading:
    """A parameter file as the program reads it, field by field."""

    fields: Tuple[ParameterField, ...]
    """The fields read, in file order, up to the first failure."""
    failure: Optional["Failure"]
    """The failure that stopped the reading, or None."""
    seed: float
    decay: float
    interference: float
    """The values the run derives from the three texts (0 after a failure)."""
    unread_bytes: int
    """Bytes after the last field read: what the program ignores."""

    def table(self):
        """The fields as a DataFrame: name, index, value, source."""
        import pandas as pd
        return pd.DataFrame(self.fields, columns=list(ParameterField._fields))

    def field(self, name: str, index: int = 0) -> Optional[ParameterField]:
        """The field of that name (and entry number), or None if not read."""
        for f in self.fields:
            if f.name == name and f.index == index:
                return f
        return None

    def params(self) -> Params:
        """The reading as a Params.  Raises RunFailure after a failure,
        ValueError for counts a Params cannot say."""
        if self.failure is not None:
            raise RunFailure(self.failure.code, self.failure.report)
        value = {f.name: f.value for f in self.fields if f.index == 0}
        preload = None
        if value["preload_flag"] == 1:
            count = value["preload_count"]
            if count != math.floor(count) or count < 0:
                raise ValueError(f"the preload count {count} is not a whole number from 0 to 1000")
            units = [f.value for f in self.fields if f.name == "unit"]
            weights = [f.value for f in self.fields if f.name == "weight"]
            preload = tuple(zip(units, weights))
        target_count = value["target_count"]
        if target_count > 0 and target_count != math.floor(target_count):
            raise ValueError(f"the target count {target_count} is not a whole number")
        return Params(
            data_file=value["data_file"], report_mode=value["report_mode"], seed=self.seed,
            preload=preload, decay=self.decay, interference=self.interference,
            min_units=value["min_units"], max_units=value["max_units"],
            max_items=value["max_items"], new_weight=value["new_weight"],
            match_bonus=value["match_bonus"], repeat_bonus=value["repeat_bonus"],
            threshold=value["threshold"], stream_length=value["stream_length"],
            targets=tuple(f.value for f in self.fields if f.name == "target"))


def source_bytes(source: Source, default_name: str) -> bytes:
    """The bytes of `source`: itself when bytes, else the file at that path
    (`default_name` in it when the path is a directory)."""
    if isinstance(source, (bytes, bytearray, memoryview)):
        return bytes(source)
    if not isinstance(source, (str, os.PathLike)):
        raise TypeError(f"source is the file's bytes, its path or a run directory, not "
                        f"{_kind(source)}")
    path = os.fspath(source)
    if os.path.isdir(path):
        path = os.path.join(path, default_name)
    with open(path, "rb") as f:
        return f.read()


def read_parameter_file(source: Source) -> ParameterReading:
    """Reads a parameter file exactly as a run reads prm98.tmp, and tells
    what each field was read as.  `source`: the bytes, a path, or a run
    directory."""
    from . import _native
    raw = _native.read_parameter_file(source_bytes(source, "prm98.tmp"))
    fields = tuple(
        ParameterField(f["name"], f["index"],
                       f["number"] if f["is_number"] else f["text"].decode(ENCODING, ERRORS),
                       f["source"])
        for f in raw["fields"])
    failure = Failure(raw["failure_code"], raw["report"]) if raw["failure_code"] else None
    return ParameterReading(fields, failure, raw["seed"], raw["decay"], raw["interference"],
                            raw["unread_bytes"])

