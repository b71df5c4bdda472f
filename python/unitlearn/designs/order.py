"""The order of a design's tokens: counts, their random order, exact
junctions, sentences."""

from __future__ import annotations

import math
import random
from collections import Counter
from collections.abc import Mapping, Sequence

def shares(total: int, weights: Sequence[float]) -> list[int]:
    """`total` shared out by `weights`, whole: the floors, then one more to
    the largest remainders (the first word among equal ones)."""
    whole = sum(weights)
    exact = [total * w / whole for w in weights]
    out = [math.floor(x) for x in exact]
    by_remainder = sorted(range(len(out)), key=lambda k: (-(exact[k] - out[k]), k))
    for k in by_remainder[:total - sum(out)]:
        out[k] += 1
    return out


def _random_lexicon(random_words: Mapping, rng: random.Random) -> list[list[str]]:
    lengths = [int(n) for n in random_words["lengths"]]
    inventory = [str(s) for s in random_words["syllables"]]
    if len(set(inventory)) != len(inventory):
        raise ValueError("random_words.syllables: the syllables are not all different")
    words: list[list[str]] = []
    pool: list[str] = []
    for n in lengths:
        for _ in range(1000):
            if len(pool) < n:
                pool = inventory[:]
                rng.shuffle(pool)
            word = [pool.pop() for _ in range(n)]
            if word not in words and len(set(word)) == n:
                words.append(word)
                break
        else:
            raise ValueError("random_words: too few syllables for distinct words")
    return words


def _order(counts: list[int], rng: random.Random, no_repeat: bool, notes: list[str],
           names: list[str]) -> list[int]:
    """A random order of the tokens with exactly `counts`; without immediate
    repeats where the counts allow: each draw is weighted by what is left,
    among the words after which the rest can still be placed."""
    left = list(counts)
    total = sum(left)
    order: list[int] = []
    repeats = 0

    remaining = total
    for _ in range(total):
        prev = order[-1] if order else None
        choices = [k for k, c in enumerate(left) if c > 0]
        if no_repeat:
            allowed = [k for k in choices if k != prev]
            # With k taken next, the rest (remaining - 1 tokens) can follow k
            # without a repeat when no word needs more gaps than the other
            # words' tokens make: 2 c <= rest for k itself, 2 c <= rest + 1
            # for every other word.  The two largest counts decide that.
            rest = remaining - 1
            ranked = sorted(range(len(left)), key=lambda j: -left[j])[:2]
            fitting = []
            for k in allowed:
                if 2 * (left[k] - 1) > rest:
                    continue
                other = next((j for j in ranked if j != k), None)
                if other is None or 2 * left[other] <= rest + 1:
                    fitting.append(k)
            if fitting:
                choices = fitting
            elif allowed:
                # Past saving: the rarer words go between the commonest.
                choices = [max(allowed, key=lambda c: (left[c], -c))]
            else:
                repeats += 1
        k = choices[0] if len(choices) == 1 else \
            rng.choices(choices, weights=[left[c] for c in choices])[0]
        left[k] -= 1
        remaining -= 1
        order.append(k)
    if no_repeat and repeats:
        most = max(range(len(counts)), key=lambda k: counts[k])
        notes.append(f"no_immediate_repeat could not be kept: {repeats} immediate repeat(s), "
                     f"as {names[most]} has {counts[most]} of the {total} tokens")
    return order


def _match_junctions(order: list[int], wanted: dict[tuple[int, int], int],
                     rng: random.Random, no_repeat: bool) -> list[int]:
    """The order with exactly `wanted` transitions between the given words
    (a design whose part-words must be heard as often as some words): random
    swaps of two tokens, kept when they bring the counts closer and make no
    immediate repeat.  The words' counts do not change."""
    order = list(order)
    n = len(order)

    have = Counter(zip(order, order[1:]))

    def distance(counts):
        return sum(abs(counts.get(p, 0) - c) for p, c in wanted.items())

    current = distance(have)
    for _ in range(200 * n + 10_000):
        if current == 0:
            return order
        i, j = rng.randrange(n), rng.randrange(n)
        if order[i] == order[j]:
            continue
        touched = set(k for x in (i, j) for k in (x - 1, x) if 0 <= k < n - 1)
        before = [(order[k], order[k + 1]) for k in touched]
        order[i], order[j] = order[j], order[i]
        after = [(order[k], order[k + 1]) for k in touched]
        trial = have.copy()
        trial.subtract(before)
        trial.update(after)
        score = distance(trial)
        if score <= current and not (no_repeat and any(a == b for a, b in after)):
            have, current = trial, score
        else:
            order[i], order[j] = order[j], order[i]
    raise ValueError("junctions: the transition counts cannot be met with these word "
                     "counts (or were not found); check them")


def _sentences(order: list[int], sentences, rng: random.Random,
               notes: list[str]) -> list[list[int]]:
    if sentences is None:
        return [order]
    lo, hi = (sentences, sentences) if isinstance(sentences, int) else tuple(sentences)
    records, at = [], 0
    while at < len(order):
        n = lo if lo == hi else rng.randint(lo, hi)
        records.append(order[at:at + n])
        at += n
    if records and len(records[-1]) < lo:
        notes.append(f"the last sentence has {len(records[-1])} word(s): the tokens are not "
                     f"a whole number of sentences of {lo}")
    return records
