"""A design and the streams it draws."""

from __future__ import annotations

import hashlib
import random
from collections.abc import Mapping
from dataclasses import dataclass, field

from .gold import (_check_named, _lexical_part_words, _nonwords, _sub_units, heard_runs,
                   part_word_counts)
from .order import _match_junctions, _order, _random_lexicon, _sentences, shares
from .units import items_of, unit

DEFAULT_SYLLABLE_RATE = 270.0


def subject_seed(seed: int, subject: int) -> int:
    """The seed of subject `subject`'s (from 1) stream: seed + subject - 1."""
    return int(seed) + int(subject) - 1


@dataclass(frozen=True)
class DesignedStream:
    """A stream drawn from a design, with its gold lists."""

    seed: int
    stream: bytes
    tokens: tuple[str, ...]            # the word tokens in order, as units
    words: tuple[str, ...]
    counts: Mapping[str, int]          # tokens of each word
    part_words: Mapping[str, int]      # with their counts, most frequent first
    nonwords: tuple[str, ...]
    sub_units: tuple[str, ...]
    named: Mapping[str, tuple[str, ...]]  # kind -> the named test items
    notes: tuple[str, ...] = ()

    @property
    def sha256(self) -> str:
        return hashlib.sha256(self.stream).hexdigest()


@dataclass(frozen=True)
class Design:
    """A design (see the module's notes); `draw(seed)` makes a stream."""

    words: tuple | None = None
    random_words: Mapping | None = None
    frequencies: tuple | None = None
    tokens: int | None = None
    tokens_per_word: int | None = None
    minutes: float | None = None
    syllable_rate: float = DEFAULT_SYLLABLE_RATE
    sentences: object = None           # None, n, or (lo, hi)
    no_immediate_repeat: bool = True
    test_items: Mapping = field(default_factory=dict)
    part_words_from: str = "stream"    # "stream" or "lexicon"
    nonword_count: int | None = None
    junctions: tuple = ()              # (word, next word, count): exact transitions
    sub_units: bool = False            # list the words' sub-units (gold and targets)

    def __post_init__(self):
        if (self.words is None) == (self.random_words is None):
            raise ValueError("a design needs its words: words = [...] or random_words = {...}")
        exposures = [k for k in ("tokens", "tokens_per_word", "minutes")
                     if getattr(self, k) is not None]
        counted = self.frequencies is not None and all(
            isinstance(f, int) for f in self.frequencies)
        if len(exposures) > 1:
            raise ValueError(f"exposure: give one of tokens, tokens_per_word, minutes, "
                             f"not {' and '.join(exposures)}")
        if not exposures and not counted:
            raise ValueError("exposure: give tokens, tokens_per_word or minutes (or whole "
                             "frequencies, the counts themselves)")
        if self.words is not None:
            from ..streams import word_list

            try:
                listed = word_list(self.words)
            except ValueError as error:
                raise ValueError(f"words: {error}") from None
            object.__setattr__(self, "words", tuple(tuple(items_of(w, "words")) for w in listed))
            if len(set(self.words)) != len(self.words):
                raise ValueError("words: the words are not all different")
        if self.frequencies is not None:
            n = len(self.words) if self.words is not None else len(self.random_words["lengths"])
            if len(self.frequencies) != n:
                raise ValueError(f"frequencies: one per word ({n}), not {len(self.frequencies)}")
            if any(f < 0 for f in self.frequencies) or not any(self.frequencies):
                raise ValueError("frequencies: counts or weights of 0 or more, not all 0")
        s = self.sentences
        if s is not None:
            lo, hi = (s, s) if isinstance(s, int) else tuple(s)
            if not (1 <= lo <= hi):
                raise ValueError(f"sentences: words per sentence, 1 or more, or a range "
                                 f"[lo, hi] with 1 <= lo <= hi, not {s!r}")
        if self.part_words_from not in ("stream", "lexicon"):
            raise ValueError('part_words: "stream" or "lexicon"')
        unknown = set(self.test_items) - {"words", "part_words", "nonwords", "sub_units"}
        if unknown:
            raise ValueError(f"test_items: unknown kinds {sorted(unknown)} (known: words, "
                             "part_words, nonwords, sub_units)")

    # --- Drawing ---

    def draw(self, seed: int) -> DesignedStream:
        rng = random.Random(int(seed))
        words = [list(w) for w in self.words] if self.words is not None \
            else _random_lexicon(self.random_words, rng)
        counts = self._counts(words)
        notes: list[str] = []
        order = _order(counts, rng, self.no_immediate_repeat, notes,
                       [unit(w) for w in words])
        if self.junctions:
            order = _match_junctions(order, self._junctions(words), rng,
                                     self.no_immediate_repeat)
        records = _sentences(order, self.sentences, rng, notes)
        units = [unit(w) for w in words]
        text, tokens = [], []
        for record in records:
            for k in record:
                text.append(units[k])
                tokens.append(units[k])
            text.append("/")
        stream = "".join(text).encode("utf-8", "surrogateescape")
        sentences = [[words[k] for k in r] for r in records]
        lengths = sorted({len(w) for w in words})
        if self.part_words_from == "stream":
            part_words = part_word_counts(sentences, lengths)
        else:
            part_words = _lexical_part_words(words, sentences)
        named = {kind: tuple(unit(items_of(i, f"test_items.{kind}")) for i in items)
                 for kind, items in self.test_items.items()}
        longest = max([*lengths, *(i.count("/") for i in named.get("nonwords", ()))])
        heard = heard_runs(sentences, longest)
        nonwords = _nonwords(words, heard, rng, self.nonword_count)
        _check_named(named, set(units), part_words, heard, sentences)
        return DesignedStream(
            seed=int(seed), stream=stream, tokens=tuple(tokens), words=tuple(units),
            counts={units[k]: c for k, c in enumerate(counts)}, part_words=part_words,
            nonwords=tuple(nonwords),
            sub_units=tuple(_sub_units(words)) if self.sub_units else (),
            named=named, notes=tuple(notes))

    def _junctions(self, words: list[list[str]]) -> dict[tuple[int, int], int]:
        index = {unit(w): k for k, w in enumerate(words)}
        out = {}
        for first, second, count in self.junctions:
            pair = []
            for w in (first, second):
                u = unit(items_of(w, "junctions"))
                if u not in index:
                    raise ValueError(f"junctions: {u!r} is no word of the language")
                pair.append(index[u])
            out[tuple(pair)] = int(count)
        return out

    def _counts(self, words: list[list[str]]) -> list[int]:
        n = len(words)
        freq = self.frequencies
        if freq is not None and all(isinstance(f, int) for f in freq) and (
                self.tokens is None and self.tokens_per_word is None and self.minutes is None):
            return list(freq)
        if self.tokens_per_word is not None:
            if freq is not None:
                raise ValueError("tokens_per_word gives every word the same count; give "
                                 "tokens or minutes with frequencies")
            return [int(self.tokens_per_word)] * n
        weights = list(freq) if freq is not None else [1] * n
        if self.tokens is not None:
            total = int(self.tokens)
        else:
            mean_length = sum(w * len(x) for w, x in zip(weights, words)) / sum(weights)
            total = round(self.minutes * self.syllable_rate / mean_length)
        return shares(total, weights)
