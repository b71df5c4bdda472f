"""Gold lists of a drawn stream, made from the stream itself, and the
checks of the named test items."""

from __future__ import annotations

import random
from collections import Counter
from collections.abc import Mapping, Sequence

from .units import unit

def _spelled(sentence) -> tuple[str, list[int]]:
    """A sentence's text and where each of its items starts in it (and its
    end): the run of items i to j is text[at[i]:at[j]]."""
    text, at = [], [0]
    for w in sentence:
        for i in w:
            text.append(f"{i}/")
            at.append(at[-1] + len(i) + 1)
    return "".join(text), at


def part_word_counts(sentences: Sequence[Sequence[Sequence[str]]],
                     lengths: Sequence[int]) -> dict[str, int]:
    """Every item run of one of `lengths` items that spans a word boundary
    within a sentence and is no word, with the times it occurs, most
    frequent first (equal counts in order of first occurrence)."""
    word_set = {unit(w) for s in sentences for w in s}
    counts: Counter = Counter()
    for sentence in sentences:
        text, at = _spelled(sentence)
        # next_start[i]: the first word start after item i.
        starts, k = [], 0
        for w in sentence:
            starts.append(k)
            k += len(w)
        items = k
        next_start, j = [0] * items, 0
        for i in range(items):
            while j < len(starts) and starts[j] <= i:
                j += 1
            next_start[i] = starts[j] if j < len(starts) else items
        for n in lengths:
            for i in range(items - n + 1):
                if next_start[i] < i + n:  # a word starts inside the run
                    u = text[at[i]:at[i + n]]
                    if u not in word_set:
                        counts[u] += 1
    return dict(counts.most_common())


def _lexical_part_words(words: list[list[str]], sentences) -> dict[str, int]:
    """A word's last items followed by another's first items, as long as
    the first word, with the times heard across a boundary (0 when never)."""
    heard = part_word_counts(sentences, sorted({len(w) for w in words}))
    word_set = {unit(w) for w in words}
    out: dict[str, int] = {}
    for a in words:
        for b in words:
            if a is b:
                continue
            for k in range(1, len(a)):
                if k <= len(b):
                    u = unit(a[k:] + b[:k])
                    if u not in word_set:
                        out.setdefault(u, heard.get(u, 0))
    return dict(sorted(out.items(), key=lambda kv: -kv[1]))


def heard_runs(sentences, longest: int) -> set[str]:
    """Every item run of 1 to `longest` items heard within a sentence."""
    out: set[str] = set()
    for sentence in sentences:
        text, at = _spelled(sentence)
        items = len(at) - 1
        for n in range(1, longest + 1):
            out.update(text[at[i]:at[i + n]] for i in range(items - n + 1))
    return out


def _nonwords(words: list[list[str]], heard: set[str], rng: random.Random,
              count: int | None) -> list[str]:
    """Nonwords as long as the words (each length in turn): syllables of the
    language in an order never heard, no two of them heard together, each
    syllable once."""
    inventory = list(dict.fromkeys(i for w in words for i in w))
    wanted = len(words) if count is None else count
    chosen: list[str] = []
    for attempt in range(200 * max(wanted, 1)):
        if len(chosen) == wanted:
            break
        n = len(words[len(chosen) % len(words)])
        if n > len(inventory):
            break
        order = rng.sample(inventory, n)
        u = unit(order)
        if u in chosen or any(unit(p) in heard for p in zip(order, order[1:])):
            continue
        chosen.append(u)
    return chosen


def _sub_units(words: list[list[str]]) -> list[str]:
    word_set = {unit(w) for w in words}
    out = []
    for w in words:
        if len(w) >= 3:
            for i in range(len(w) - 1):
                u = unit(w[i:i + 2])
                if u not in word_set and u not in out:
                    out.append(u)
    return out


def _check_named(named, words: set[str], part_words: Mapping[str, int], heard: set[str],
                 sentences) -> None:
    for item in named.get("words", ()):
        if item not in words:
            raise ValueError(f"test_items.words: {item!r} is no word of the language")
    spanning = part_word_counts(sentences, sorted({item.count("/")
                                                   for item in named.get("part_words", ())}))
    for item in named.get("part_words", ()):
        if item in words:
            raise ValueError(f"test_items.part_words: {item!r} is a word of the language")
        if spanning.get(item, 0) == 0:
            raise ValueError(f"test_items.part_words: {item!r} never occurs across a word "
                             "boundary in the stream: it is no part-word of it")
    for item in named.get("nonwords", ()):
        if item in heard or item in words:
            raise ValueError(f"test_items.nonwords: {item!r} occurs in the stream: it is no "
                             "nonword of it")
