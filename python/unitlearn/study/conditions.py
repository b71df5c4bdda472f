"""Conditions: a stream and its gold lists."""

from __future__ import annotations

import functools
import hashlib
from collections.abc import Mapping, Sequence
from dataclasses import dataclass, field

import pandas as pd

from .. import evaluate

DATA_FILE = "stream.txt"

# The characters read are counted as a single: exact up to 2^24.  A stream
# longer than that is refused unless asked for (`allow_large`).
MAX_STREAM_CHARACTERS = 16_777_216


def _unitlearn():
    # The package itself, imported late: this module is part of it.
    import unitlearn
    return unitlearn


def sha256(data: bytes) -> str:
    return hashlib.sha256(data).hexdigest()


def record_ends(stream: bytes) -> tuple[int, ...]:
    """The item positions where the stream's records end, read as a run reads
    them: a "/" right after an item's "/" ends the record; a byte 26 ends
    the stream."""
    stop = stream.find(b"\x1a")
    if stop >= 0:
        stream = stream[:stop]
    ends, items, at = [], 0, 0
    while True:
        slash = stream.find(b"/", at)
        if slash < 0:
            return tuple(ends)
        items += 1
        at = slash + 1
        if stream[at:at + 1] == b"/":
            ends.append(items)
            at += 1


@dataclass(frozen=True)
class Condition:
    """A stream and its gold lists.

    `stream`: the data file's bytes.  `words`, `part_words`, `nonwords`: the
    gold units (texts such as "bi/ku/ta/").  `tokens`: the gold segmentation,
    the stream's word tokens in order (empty: no segmentation scores).
    `made_by`: how the condition was made, kept in the manifest.
    """

    name: str
    stream: bytes
    words: tuple[str, ...]
    part_words: tuple[str, ...] = ()
    nonwords: tuple[str, ...] = ()
    tokens: tuple[str, ...] = ()
    made_by: Mapping = field(default_factory=dict)
    # Designs (unitlearn.designs): the sub-units of the words, the named
    # test items, and for a stream per subject the design and its seed.
    sub_units: tuple[str, ...] = ()
    named: Mapping = field(default_factory=dict)
    design: object = None
    design_seed: int = 0
    stream_per_subject: bool = False
    notes: tuple[str, ...] = ()

    def __post_init__(self):
        from ..params import require_text, require_texts
        require_text(self.name, "name")
        for name in ("words", "part_words", "nonwords", "tokens", "sub_units"):
            object.__setattr__(self, name, require_texts(getattr(self, name), name))
        object.__setattr__(self, "notes", tuple(self.notes))
        if isinstance(self.stream, str):
            object.__setattr__(self, "stream", self.stream.encode("utf-8", "surrogateescape"))
        elif not isinstance(self.stream, bytes):
            raise TypeError(f"stream is the data file's bytes or its text (str), not "
                            f"{type(self.stream).__name__}")

    @property
    def gold(self) -> dict[str, tuple[str, ...]]:
        gold = {"word": self.words, "part-word": self.part_words, "nonword": self.nonwords}
        if self.sub_units:
            gold["sub-unit"] = self.sub_units
        return gold

    @property
    def lists(self) -> dict[str, tuple[str, ...]]:
        """The gold lists by the names a [[test]] gives them."""
        return {"words": self.words, "part_words": self.part_words,
                "nonwords": self.nonwords, "sub_units": self.sub_units}

    def for_subject(self, subject: int) -> "Condition":
        """The condition subject `subject` hears: itself, or with a stream
        per subject the stream drawn with designs.subject_seed(design_seed,
        subject)."""
        if not self.stream_per_subject:
            return self
        from .. import designs

        cache = self.__dict__.setdefault("_subjects", {})
        if subject not in cache:
            if len(cache) > 4096:
                cache.clear()
            cache[subject] = Condition.from_design(
                self.name, self.design, designs.subject_seed(self.design_seed, subject),
                made_by={**self.made_by, "subject": subject})
        return cache[subject]

    @classmethod
    def from_design(cls, name: str, design, seed: int, *, stream_per_subject: bool = False,
                    made_by: Mapping | None = None) -> "Condition":
        """A condition drawn from a `designs.Design` with `seed`; with
        `stream_per_subject`, each subject's own (see `for_subject`)."""
        drawn = design.draw(seed)
        named = dict(drawn.named)
        return cls(name=name, stream=drawn.stream, words=drawn.words,
                   part_words=tuple(drawn.part_words),
                   nonwords=named.get("nonwords") or drawn.nonwords, tokens=drawn.tokens,
                   made_by=dict(made_by or {}), sub_units=drawn.sub_units, named=named,
                   design=design, design_seed=seed, stream_per_subject=stream_per_subject,
                   notes=drawn.notes)

    @property
    def targets(self) -> list[tuple[str, str]]:
        """(unit, kind) of every gold unit, words first, each unit once."""
        seen, out = set(), []
        for kind, units in self.gold.items():
            for unit in units:
                if unit not in seen:
                    seen.add(unit)
                    out.append((unit, kind))
        return out

    @functools.cached_property
    def record_ends(self) -> tuple[int, ...]:
        return record_ends(self.stream)

    @functools.cached_property
    def gold_stream(self) -> evaluate.GoldStream:
        """The gold segmentation made ready for scoring."""
        return evaluate.GoldStream(self.tokens, self.record_ends)

    @functools.cached_property
    def kinds(self) -> dict[str, str]:
        return dict(self.targets)

    @classmethod
    def artificial(cls, name: str, words: Sequence, tokens: int, seed: int, *,
                   no_immediate_repeat: bool = True, record_words: int | None = None,
                   nonwords: int | None = None, allow_large: bool = False) -> "Condition":
        """A stream of the classic design from `unitlearn.streams`:
        `tokens` word tokens drawn from `words` (each a list of syllables or
        a unit text) by the generator seeded with `seed`, cut into records
        of `record_words` words (None: one continuous record); `nonwords`
        nonwords chosen (None: as many as words).  A stream above
        MAX_STREAM_CHARACTERS is refused, before it is drawn, unless
        `allow_large`."""
        streams = _unitlearn().streams
        if not allow_large:
            check_stream_size(name, streams.word_list(words), tokens, record_words)
        language = streams.artificial_language(
            streams.word_list(words), tokens, seed, no_immediate_repeat=no_immediate_repeat,
            record_words=record_words, nonwords=nonwords)
        made_by = {"artificial_language": {
            "words": [w if isinstance(w, str) else list(w) for w in words],
            "tokens": tokens, "seed": seed, "no_immediate_repeat": no_immediate_repeat,
            "record_words": record_words, "nonwords": nonwords}}
        return cls.from_language(name, language, made_by=made_by)

    @classmethod
    def from_language(cls, name: str, language, made_by: Mapping | None = None) -> "Condition":
        """A condition from what `unitlearn.streams` returns: an artificial
        language, or a text with its gold segmentation (whose gold words
        are then its distinct tokens)."""
        tokens = _units(_field(language, "tokens", ()))
        words = _units(_field(language, "words", ())) or list(dict.fromkeys(tokens))
        return cls(name=name, stream=_stream_bytes(language), words=tuple(words),
                   part_words=tuple(_units(_field(language, "part_words", ()))),
                   nonwords=tuple(_units(_field(language, "nonwords", ()))),
                   tokens=tuple(tokens), made_by=dict(made_by or {}))


def _field(obj, name, default):
    if isinstance(obj, Mapping):
        return obj.get(name, default)
    return getattr(obj, name, default)


def _stream_bytes(language) -> bytes:
    stream = _field(language, "stream", None)
    if stream is None:
        stream = _field(language, "data", b"")
    return stream.encode("utf-8", "surrogateescape") if isinstance(stream, str) else bytes(stream)


def _units(values) -> list[str]:
    """Unit texts from texts, lists of items, or a table with a unit column."""
    if isinstance(values, pd.DataFrame):
        column = "unit" if "unit" in values.columns else values.columns[0]
        values = values[column].tolist()
    elif isinstance(values, Mapping):
        values = list(values)
    out = []
    for v in values:
        if isinstance(v, bytes):
            v = v.decode("utf-8", "surrogateescape")
        out.append(v if isinstance(v, str) else "".join(f"{i}/" for i in v))
    return out




def check_stream_size(name: str, words: Sequence, tokens, record_words=None) -> None:
    """Refuses an artificial stream longer than a run counts exactly, from
    its word count alone (drawing it could take minutes)."""
    if not isinstance(tokens, int) or isinstance(tokens, bool) or tokens < 0:
        raise ValueError(f"condition {name!r}: tokens must be a whole number of 0 or more, "
                         f"not {tokens!r}")
    units = _units(words)
    if not units:
        return
    mean = sum(len(u.encode("utf-8", "surrogateescape")) for u in units) / len(units)
    characters = tokens * mean + (tokens // record_words if record_words else 1)
    if characters > MAX_STREAM_CHARACTERS:
        raise ValueError(
            f"condition {name!r}: {tokens:,} word tokens make a stream of about "
            f"{characters:,.0f} characters, above the {MAX_STREAM_CHARACTERS:,} a run counts "
            f"exactly (and drawing it takes long); to go on anyway: --yes "
            f"(allow_large=True)")
