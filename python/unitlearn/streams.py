"""Data streams for runs, with their gold segmentation.

A stream is a text of items, each ended by "/", grouped in records, each
ended by one more "/" ("bi/ku/ta/do/ra/pe//").  The learner never takes a
unit across a record's end: each record is learned on its own, with the
lexicon carried over.  Every byte of the data file is a character of the
stream, line ends included, so these streams never hold a line end: a line
end would become part of the next item.

`from_text` turns ordinary text (one utterance a line, words made of
syllables or of characters) into a stream; `artificial_language` makes the
classic design: words drawn at random into one continuous stream (or records
of a few words), with the gold lists of words, part-words and nonwords.

Positions in the gold lists count items from the start of the stream: a
token's boundary is the number of items up to its end.
"""

from __future__ import annotations

import itertools
import numbers
import random
from collections import Counter
from dataclasses import dataclass
from typing import Dict, Iterable, List, Optional, Sequence, Tuple, Union

from .params import ENCODING, ERRORS, require_text


@dataclass(frozen=True)
class Stream:
    """A stream with its gold segmentation.

    - `text`: the data file's text (`data` its bytes, UTF-8; `len(stream)`
      its length in bytes: the stream length that walks all of it);
    - `tokens`: the word tokens in stream order, as units ("bi/ku/ta/");
    - `boundaries`: for each token, the item position of its end;
    - `record_ends`: for each record, the item position of its end.
    """

    text: str
    tokens: Tuple[str, ...]
    boundaries: Tuple[int, ...]
    record_ends: Tuple[int, ...]

    @property
    def data(self) -> bytes:
        return self.text.encode(ENCODING, ERRORS)

    def __len__(self) -> int:
        return len(self.data)


def _check_item(item: str, where: str) -> str:
    if not item:
        raise ValueError(f"{where}: an empty item (only a record's first item may be empty, "
                         "and these streams have none)")
    for c, why in (("/", "ends an item"), ("\r", "is a line end"), ("\n", "is a line end"),
                   ("\x1a", "ends the data file")):
        if c in item:
            raise ValueError(f"{where}: the item {item!r} holds {c!r}, which {why}")
    return item


def _unit(items: Sequence[str]) -> str:
    return "".join(i + "/" for i in items)


def _assemble(records: Sequence[Sequence[Sequence[str]]]) -> dict:
    """The Stream fields of records given as lists of words, each a list of
    items."""
    text, tokens, boundaries, record_ends, at = [], [], [], [], 0
    for record in records:
        for word in record:
            unit = _unit(word)
            text.append(unit)
            tokens.append(unit)
            at += len(word)
            boundaries.append(at)
        text.append("/")
        record_ends.append(at)
    return dict(text="".join(text), tokens=tuple(tokens), boundaries=tuple(boundaries),
                record_ends=tuple(record_ends))


def from_text(lines: Union[str, Iterable[str]], items: str = "syllables", item_sep: str = "-",
              word_sep: Optional[str] = None, records: str = "lines") -> Stream:
    """Ordinary text to a stream and its gold segmentation.

    `lines`: one utterance a line (a text, split at its line ends, or the
    lines themselves, with or without their line ends).  Words are split at
    `word_sep` (None: any run of white space); `items="syllables"` splits
    each word at `item_sep` ("bi-ku-ta"), `items="characters"` makes every
    character an item.  `records="lines"`: each utterance is a record;
    `records="none"`: one continuous record.  Empty lines are skipped.

    Raises ValueError for an item that cannot be one: empty, or holding "/",
    a line end or the byte 26."""
    if items not in ("syllables", "characters"):
        raise ValueError('items is "syllables" or "characters"')
    if records not in ("lines", "none"):
        raise ValueError('records is "lines" or "none"')
    require_text(item_sep, "item_sep")
    if word_sep is not None:
        require_text(word_sep, "word_sep")
    if isinstance(lines, str):
        lines = lines.splitlines()
    elif isinstance(lines, (bytes, bytearray, memoryview)) or not isinstance(lines, Iterable):
        raise TypeError(f"lines is a text (str) or a list of lines (str), not "
                        f"{type(lines).__name__} (decode bytes first)")
    utterances: List[List[List[str]]] = []
    for number, line in enumerate(lines, 1):
        line = require_text(line, f"line {number}").rstrip("\r\n")
        words = [w for w in line.split(word_sep) if w]
        if not words:
            continue
        where = f"line {number}"
        utterances.append([
            [_check_item(i, where) for i in (w.split(item_sep) if items == "syllables" else w)]
            for w in words])
    if not utterances:
        raise ValueError("the text holds no words")
    if records == "none":
        utterances = [[w for u in utterances for w in u]]
    return Stream(**_assemble(utterances))


@dataclass(frozen=True)
class ArtificialLanguage(Stream):
    """An artificial-language stream with its gold lists.

    - `words`: the language's words, as units;
    - `part_words`: the item runs as long as a word (or `part_word_items`)
      that span a word boundary within a record of the stream, with the
      number of times each occurs, most frequent first;
    - `nonwords`: item runs of the language's syllables, each syllable once,
      no two of them ever adjacent in the stream, and no word;
    - `gold`: {"word": [...], "part-word": [...], "nonword": [...]}.
    """

    words: Tuple[str, ...] = ()
    part_words: Dict[str, int] = None  # type: ignore[assignment]
    nonwords: Tuple[str, ...] = ()

    @property
    def gold(self) -> Dict[str, List[str]]:
        return {"word": list(self.words), "part-word": list(self.part_words),
                "nonword": list(self.nonwords)}


def word_list(words) -> list:
    """The words of a language as a list, each a list of items or a text
    whose items are separated ("bi/ku/ta/", "bi-ku-ta").  TypeError for
    words given as one text (its letters would become words), for a word
    that is neither a text nor a list of texts; ValueError for a word text
    without a separator (write a one-item word as ["ba"] or "ba/")."""
    if isinstance(words, (str, bytes, bytearray)) or not isinstance(words, Iterable):
        raise TypeError(f"words is a list of words, each a list of items or an item-separated "
                        f"text, not {type(words).__name__}"
                        + (f" {words!r:.60}" if isinstance(words, (str, bytes)) else ""))
    words = list(words)
    for k, word in enumerate(words):
        if isinstance(word, str):
            if "/" not in word and "-" not in word:
                raise ValueError(f"word {k + 1} {word!r} has no item separator: write its items "
                                 f"as a list ([\"bi\", \"ku\", \"ta\"]), as a unit "
                                 f"(\"bi/ku/ta/\") or joined by \"-\" (\"bi-ku-ta\"); a "
                                 f"one-item word as [{word!r}] or \"{word}/\"")
        elif isinstance(word, (bytes, bytearray)) or not isinstance(word, Iterable):
            raise TypeError(f"word {k + 1} is a list of items or an item-separated text, not "
                            f"{type(word).__name__}")
        else:
            for item in word:
                require_text(item, f"an item of word {k + 1}")
    return words


def _word_items(word: Union[str, Sequence[str]]) -> List[str]:
    if isinstance(word, str):
        if "/" in word:
            parts = word.split("/")
            return parts[:-1] if parts[-1] == "" else parts
        return word.split("-")
    return list(word)


def _whole(value, what: str, optional: bool = False):
    if optional and value is None:
        return value
    if isinstance(value, bool) or not isinstance(value, numbers.Integral):
        raise TypeError(f"{what} is a whole number{' or None' if optional else ''}, not "
                        f"{type(value).__name__} ({value!r:.40})")
    return int(value)


# Above this many candidate orders the nonwords are drawn one by one.
_NONWORD_ENUMERATION_LIMIT = 200_000


def artificial_language(words: Sequence[Union[str, Sequence[str]]], tokens: int, seed: int,
                        no_immediate_repeat: bool = True, record_words: Optional[int] = None, *,
                        nonwords: Optional[int] = None,
                        part_word_items: Optional[int] = None) -> ArtificialLanguage:
    """The classic design: `tokens` word tokens drawn at random (uniformly,
    by Python's random.Random(seed), the same on every machine), never the
    same word twice in a row when `no_immediate_repeat`, as one continuous
    record, or records of `record_words` words.

    `words`: each a list of syllables (["bi", "ku", "ta"]), a unit
    ("bi/ku/ta/") or syllables joined by "-" ("bi-ku-ta").  `nonwords`: how
    many to choose (default: as many as there are words).  `part_word_items`:
    the length of part-words and nonwords in items (default: the words'
    length when they all have one, else 3)."""
    tokens, seed = _whole(tokens, "tokens"), _whole(seed, "seed")
    if not isinstance(no_immediate_repeat, bool):
        raise TypeError(f"no_immediate_repeat is True or False, not "
                        f"{type(no_immediate_repeat).__name__}")
    record_words = _whole(record_words, "record_words", optional=True)
    nonwords = _whole(nonwords, "nonwords", optional=True)
    part_word_items = _whole(part_word_items, "part_word_items", optional=True)
    lists = [[_check_item(i, f"word {w!r}") for i in _word_items(w)] for w in word_list(words)]
    units = [_unit(w) for w in lists]
    if len(set(units)) != len(units):
        raise ValueError("the words are not all different")
    if tokens < 0:
        raise ValueError("tokens is a number of word tokens, 0 or more")
    if no_immediate_repeat and len(lists) < 2 and tokens > 1:
        raise ValueError("without immediate repeats a stream needs two words or more")
    if record_words is not None and record_words < 1:
        raise ValueError("record_words is 1 or more, or None for one continuous record")
    rng = random.Random(seed)
    sequence: List[int] = []
    for _ in range(tokens):
        choices = [k for k in range(len(lists))
                   if not (no_immediate_repeat and sequence and k == sequence[-1])]
        sequence.append(rng.choice(choices))
    per_record = record_words or max(tokens, 1)
    records = [[lists[k] for k in sequence[r:r + per_record]]
               for r in range(0, tokens, per_record)]
    fields = _assemble(records)

    lengths = {len(w) for w in lists}
    n = part_word_items or (lengths.pop() if len(lengths) == 1 else 3)
    word_set = set(units)
    counts: Counter = Counter()
    pairs = set()
    for record in records:
        record_items = [i for w in record for i in w]
        starts, at = set(), 0
        for w in record:
            starts.add(at)
            at += len(w)
        for i in range(len(record_items) - n + 1):
            if any(b in starts for b in range(i + 1, i + n)):
                unit = _unit(record_items[i:i + n])
                if unit not in word_set:
                    counts[unit] += 1
        pairs.update(zip(record_items, record_items[1:]))
    part_words = dict(counts.most_common())

    inventory = list(dict.fromkeys(i for w in lists for i in w))
    wanted = len(lists) if nonwords is None else nonwords

    def fits(order: Sequence[str]) -> bool:
        return (not any(p in pairs for p in zip(order, order[1:]))
                and _unit(order) not in word_set)

    chosen: List[str] = []
    if n <= len(inventory):
        total = 1
        for k in range(n):
            total *= len(inventory) - k
        if total <= _NONWORD_ENUMERATION_LIMIT:
            candidates = [_unit(o) for o in itertools.permutations(inventory, n) if fits(o)]
            chosen = rng.sample(candidates, min(wanted, len(candidates)))
        else:
            seen = set()
            for _ in range(100 * max(wanted, 1)):
                if len(chosen) == wanted:
                    break
                order = rng.sample(inventory, n)
                unit = _unit(order)
                if unit not in seen and fits(order):
                    seen.add(unit)
                    chosen.append(unit)
    return ArtificialLanguage(**fields, words=tuple(units), part_words=part_words,
                              nonwords=tuple(chosen))
