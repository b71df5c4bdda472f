"""Scores of a run against the gold lists of its language.

A unit is written as the stream writes it: items each followed by "/"
("bi/ku/ta/").  The gold lists are the words of the language, the part-words
(item runs that span a word boundary in the stream) and chosen nonwords; the
gold segmentation is the stream's word tokens in order, with the places where
its records end.

Three families of scores, each under the name the field gives it:

- the final lexicon against the gold lists: the rank and weight of every
  word, part-word and nonword (`item_table`), the number of words among the
  k heaviest units (`words_in_top`), the mean word weight minus the mean
  part-word weight (`word_minus_part_word`);
- the lexicon's type precision, recall and F-score against the gold words:
  the units above a weight threshold, or the N heaviest, taken as the
  learner's word list (`lexicon_scores`);
- the segmentation the run made, read from its percepts: the units each step
  took, one after the other, cut the stream into tokens.  Token, type and
  boundary precision, recall and F-score against the gold tokens, the
  boundaries with the edges (boundary_all) and without them
  (boundary_noedge), over the whole stream (`segmentation_scores`) and per
  tenth of the stream (`segmentation_by_tenth`, a learning curve of
  segmentation).

Every precision, recall and F-score lies in [0, 1]; a ratio with nothing to
count (no unit selected, no gold item) is 0, and so is F when precision and
recall are both 0.
"""

from __future__ import annotations

import itertools
from collections.abc import Iterable, Mapping, Sequence
import numpy as np
import pandas as pd

KINDS = ("word", "part-word", "nonword")

# The segmentation scores under the names the field's word-segmentation
# toolkits give the same measures, in the order of the tables' columns.
SEGMENTATION_METRICS = (
    "token_precision", "token_recall", "token_fscore",
    "type_precision", "type_recall", "type_fscore",
    "boundary_all_precision", "boundary_all_recall", "boundary_all_fscore",
    "boundary_noedge_precision", "boundary_noedge_recall", "boundary_noedge_fscore",
)

# The names the scores had before (studies saved under them still load):
# the boundary scores of then are the noedge ones; boundary_all is new.
OLD_SCORE_NAMES = {
    "token_f": "token_fscore",
    "type_f": "type_fscore",
    "boundary_precision": "boundary_noedge_precision",
    "boundary_recall": "boundary_noedge_recall",
    "boundary_f": "boundary_noedge_fscore",
}
# The scores a study saved under the old names does not hold.
NEW_SCORES = ("boundary_all_precision", "boundary_all_recall", "boundary_all_fscore")


def prf(hits: int, selected: int, relevant: int) -> tuple[float, float, float]:
    """Precision, recall and F-score of `selected` guesses of which `hits` are
    among `relevant` gold ones."""
    precision = hits / selected if selected else 0.0
    recall = hits / relevant if relevant else 0.0
    f = 2 * precision * recall / (precision + recall) if precision + recall else 0.0
    return precision, recall, f


# --- The final lexicon against the gold lists ------------------------------


class Ranking:
    """A final lexicon heaviest first: its units and weights, ranks from 1.

    The functions below take a Ranking or a table with `unit` and `weight`
    columns in the result file's order (a `rank` column, when there is one,
    gives that order).  A unit held twice (only a preloaded lexicon can do
    that) counts at its better rank.
    """

    def __init__(self, units: Sequence[str], weights: Sequence[float]):
        self.units = list(units)
        self.weights = [float(w) for w in weights]
        self.place: dict[str, tuple[int, float]] = {}
        for rank, (unit, weight) in enumerate(zip(self.units, self.weights), start=1):
            self.place.setdefault(unit, (rank, weight))

    @classmethod
    def of(cls, lexicon) -> "Ranking":
        if isinstance(lexicon, Ranking):
            return lexicon
        table = lexicon.sort_values("rank", kind="stable") if "rank" in lexicon.columns \
            else lexicon
        return cls(table["unit"].tolist(), table["weight"].tolist())

    def weight(self, unit: str) -> float:
        """The unit's weight; 0 when it is not in the lexicon (pruned)."""
        return self.place.get(unit, (0, 0.0))[1]


def item_table(lexicon, gold: Mapping[str, Sequence[str]]) -> pd.DataFrame:
    """One row per gold unit: kind, unit, rank and weight in `lexicon`.

    `gold` maps a kind ("word", "part-word", "nonword") to its units.  A unit
    missing from the lexicon has rank <NA> and weight 0.
    """
    ranking = Ranking.of(lexicon)
    rows = []
    for kind in KINDS:
        for unit in gold.get(kind, ()):
            rank, weight = ranking.place.get(unit, (pd.NA, 0.0))
            rows.append((kind, unit, rank, weight))
    table = pd.DataFrame(rows, columns=["kind", "unit", "rank", "weight"])
    table["rank"] = table["rank"].astype("Int64")
    table["weight"] = table["weight"].astype(float)
    return table


def words_in_top(lexicon, words: Iterable[str], k: int) -> int:
    """The number of gold words among the k heaviest units."""
    place = Ranking.of(lexicon).place
    return sum(1 for w in set(words) if w in place and place[w][0] <= k)


def word_minus_part_word(lexicon, words: Sequence[str], part_words: Sequence[str]) -> float:
    """Mean final weight of the words minus that of the part-words (a unit
    missing from the lexicon weighs 0); NaN when either list is empty."""
    if not words or not part_words:
        return float("nan")
    ranking = Ranking.of(lexicon)

    def mean(units):
        return sum(ranking.weight(u) for u in units) / len(units)

    return mean(words) - mean(part_words)


def lexicon_scores(lexicon, words: Iterable[str], *, threshold: float | None = None,
                   top: int | None = None) -> dict[str, float]:
    """Type precision, recall and F of the learner's word list against the
    gold words.

    The list is the units whose weight is above `threshold` (strictly, as a
    unit must be to shape a percept), or the `top` heaviest units; exactly
    one of the two is given.  Precision: the share of listed units that are
    gold words; recall: the share of gold words that are listed.
    """
    if (threshold is None) == (top is None):
        raise ValueError("lexicon_scores takes exactly one of threshold= and top=")
    ranking = Ranking.of(lexicon)
    if threshold is not None:
        listed = {u for u, w in zip(ranking.units, ranking.weights) if w > threshold}
    else:
        listed = set(ranking.units[:top])
    gold = set(words)
    p, r, f = prf(len(listed & gold), len(listed), len(gold))
    return {"lexicon_precision": p, "lexicon_recall": r, "lexicon_f": f}


# --- Segmentation -----------------------------------------------------------


def items_of(unit: str) -> list[str]:
    """The items of a unit text: "bi/ku/" gives ["bi", "ku"]; characters after
    the last "/" are no item."""
    return unit.split("/")[:-1]


def _spans(chunks: Sequence[str]) -> tuple[np.ndarray, np.ndarray]:
    """The first item and one past the last item of each chunk."""
    counts = np.fromiter((c.count("/") for c in chunks), dtype=np.int64, count=len(chunks))
    ends = np.cumsum(counts)
    return ends - counts, ends


class GoldStream:
    """The gold segmentation of a stream, made ready for scoring many runs:
    its word tokens in order and the item positions where records end.

    Positions p = 0 .. n (n items): `token_end[p]` is the end of the gold
    token that starts at p (-1 when none does); `record_end[p]` says that a
    record ends at p; `boundary[p]` that a gold token ends at p and no
    record does.
    """

    def __init__(self, tokens: Sequence[str], record_ends: Iterable[int] = ()):
        self.tokens = list(tokens)
        self.starts, self.ends = _spans(self.tokens)
        self.text = "".join(self.tokens)
        # Items before each character of the text: a run's units are a
        # prefix of the text, so their spans come from their lengths alone.
        self.items_before = np.fromiter(
            itertools.accumulate((ch == "/" for ch in self.text), initial=0),
            dtype=np.int64, count=len(self.text) + 1)
        n = int(self.ends[-1]) if len(self.ends) else 0
        self.record_end = record_end = np.zeros(n + 1, dtype=bool)
        record_end[[e for e in set(record_ends) if 0 <= e <= n]] = True
        self.token_end = np.full(n + 1, -1, dtype=np.int64)
        self.token_end[self.starts] = self.ends
        self.boundary = np.zeros(n + 1, dtype=bool)
        self.boundary[self.ends] = True
        self.boundary &= ~record_end
        # Boundaries and record ends up to each position, for counts over a
        # range.
        self.boundaries_before = np.concatenate(([0], np.cumsum(self.boundary)))
        self.record_ends_before = np.concatenate(([0], np.cumsum(record_end)))
        types: dict[str, int] = {}
        self.token_types = np.array([types.setdefault(t, len(types)) for t in self.tokens],
                                    dtype=np.int64)
        self.type_of = types

    @classmethod
    def of(cls, gold, record_ends: Iterable[int] = ()) -> "GoldStream":
        return gold if isinstance(gold, GoldStream) else cls(gold, record_ends)

    def check(self, units: Sequence[str]) -> None:
        """Raises ValueError unless `units` walk the gold tokens' items."""
        text = "".join(units)
        if self.text.startswith(text) and (not text or text.endswith("/")):
            return
        found = [i for u in units for i in items_of(u)]
        gold = [i for t in self.tokens for i in items_of(t)]
        at = next((k for k, (a, b) in enumerate(zip(found, gold)) if a != b),
                  min(len(found), len(gold)))
        raise ValueError(
            f"the percepts do not follow the gold tokens: item {at} is "
            f"{found[at] if at < len(found) else 'past the end'!r} in the percepts and "
            f"{gold[at] if at < len(gold) else 'past the end'!r} in the gold stream")

    def score(self, texts: Sequence[str], starts: np.ndarray, ends: np.ndarray,
              first: int, last: int, lo: int, hi: int,
              edges: int | None) -> dict[str, float]:
        """Scores found tokens (texts, starts, ends) against the gold tokens
        first .. last - 1, with the boundaries b, lo < b < hi.  boundary_all
        adds the edges: the record ends r, lo < r < hi, and `edges` more
        (the stream's start, the end of what the run took, when among these
        tokens); None: the run took no item, so there is no edge."""
        return dict(zip(SEGMENTATION_METRICS,
                        self.score_values(texts, starts, ends, first, last, lo, hi, edges)))

    def score_values(self, texts: Sequence[str], starts: np.ndarray, ends: np.ndarray,
                     first: int, last: int, lo: int, hi: int,
                     edges: int | None) -> tuple[float, ...]:
        """`score` as the twelve values in SEGMENTATION_METRICS order."""
        token_hits = int(np.count_nonzero(self.token_end[starts] == ends))
        found_types = set(texts)
        gold_types = set(self.token_types[first:last].tolist())
        type_of = self.type_of
        type_hits = sum(1 for t in found_types if type_of.get(t, -1) in gold_types)
        inside = ends[(ends > lo) & (ends < hi)]
        found_bounds = inside[~self.record_end[inside]]
        gold_bounds = int(self.boundaries_before[hi] - self.boundaries_before[lo + 1]) \
            if hi > lo + 1 else 0
        hits = int(np.count_nonzero(self.boundary[found_bounds]))
        if edges is None:
            edges = 0
        elif hi > lo + 1:
            edges += int(self.record_ends_before[hi] - self.record_ends_before[lo + 1])
        return (*prf(token_hits, len(texts), last - first),
                *prf(type_hits, len(found_types), len(gold_types)),
                *prf(hits + edges, len(found_bounds) + edges, gold_bounds + edges),
                *prf(hits, len(found_bounds), gold_bounds))


def _segment(units: Sequence[str], gold: GoldStream):
    gold.check(units)
    # The units walk the gold text (checked), so the items before a unit's
    # end are those before that character of the text.
    lengths = np.fromiter(map(len, units), dtype=np.int64, count=len(units))
    ends = gold.items_before[np.cumsum(lengths)]
    starts = np.zeros_like(ends)
    starts[1:] = ends[:-1]
    taken = int(ends[-1]) if len(ends) else 0
    # The gold tokens wholly within what the run took: the first `whole`.
    whole = int(np.searchsorted(gold.ends, taken, side="right"))
    return starts, ends, taken, whole


def segmentation_scores(units: Sequence[str], gold_tokens,
                        record_ends: Iterable[int] = ()) -> dict[str, float]:
    """Token, type and boundary precision, recall and F of the segmentation
    that `units` (the units the run's steps took, in stream order) make,
    against `gold_tokens` (the stream's words in order, or a GoldStream).

    Positions count items from the start of the stream.  `record_ends` holds
    the positions where records end (after the record's last item).  Only
    the gold tokens that lie wholly within the items the run took are
    scored.

    - token: a unit is a hit when it spans exactly one gold token;
    - type: the distinct unit texts against the distinct gold words;
    - boundary_noedge: the places between two items where a unit ends,
      against the places where a gold token ends, leaving out the edges:
      the stream's start (position 0), every record end, and the end of
      what the run took (which no choice of the run's sets);
    - boundary_all: the same with the edges counted, each place once, as
      boundaries of both sides, so each is a hit: position 0, every record
      end r with 0 < r < taken, and taken, where taken is the number of
      items the run took (no edge when it took none).  A step never runs
      past a record's end, so a unit of the run ends at each of them.

    Raises ValueError when the units' items are not the gold tokens' items.
    """
    return segmentation([units], None, gold_tokens, record_ends)[0]


def step_tenths(chars_read: Sequence[float], stream_length: float) -> list[int]:
    """The tenth of the stream (1 to 10) each step belongs to, by the rule the
    learning curves use (taken from the library, its one home): a tenth
    closes at the first step whose characters read exceed that many tenths
    of the stream length while staying below the stream length minus 5;
    that step is the tenth's last.  The numbers are taken as the singles a
    run holds them in."""
    from . import _native

    return _native.step_tenths(list(chars_read), stream_length)


def segmentation(step_units: Sequence[Sequence[str]], tenths: Sequence[int] | None,
                 gold_tokens, record_ends: Iterable[int] = ()):
    """`segmentation_scores` over the whole stream and, when `tenths` is
    given, `segmentation_by_tenth` (else None), from one reading of the
    units."""
    overall, rows = segmentation_rows(step_units, tenths, gold_tokens, record_ends)
    if rows is None:
        return overall, None
    return overall, pd.DataFrame(rows, columns=["tenth", *SEGMENTATION_METRICS])


def segmentation_rows(step_units: Sequence[Sequence[str]], tenths: Sequence[int] | None,
                      gold_tokens, record_ends: Iterable[int] = ()):
    """`segmentation` with the tenths' scores as plain rows (tuples: the
    tenth, then the twelve scores in SEGMENTATION_METRICS order), for callers
    that gather the rows of many runs into one table."""
    gold = GoldStream.of(gold_tokens, record_ends)
    units = list(itertools.chain.from_iterable(step_units))
    starts, ends, taken, whole = _segment(units, gold)
    # The edges of the whole: the stream's start and the end of what the
    # run took (with the record ends between, added by the score).
    overall = gold.score(units, starts, ends, 0, whole, 0, taken, 2 if taken else None)
    if tenths is None:
        return overall, None
    if len(step_units) != len(tenths):
        raise ValueError("one tenth per step is needed")
    # The units of a tenth run from its first unit to the end of its last.
    first_unit, end_unit, at = {}, {}, 0
    for tenth, step in zip(tenths, step_units):
        if step:
            if tenth not in first_unit:
                first_unit[tenth] = at
            at += len(step)
            end_unit[tenth] = at
    rows = []
    for tenth in sorted(first_unit):
        a, b = first_unit[tenth], end_unit[tenth]
        lo, hi = int(starts[a]), int(ends[b - 1])
        first = int(np.searchsorted(gold.starts, lo, side="left"))
        last = min(int(np.searchsorted(gold.starts, hi, side="left")), whole)
        edges = (a == 0) + (b == len(units)) if taken else None
        rows.append((tenth, *gold.score_values(units[a:b], starts[a:b], ends[a:b], first,
                                               max(first, last), lo, min(hi + 1, taken),
                                               edges)))
    return overall, rows


def segmentation_by_tenth(step_units: Sequence[Sequence[str]], tenths: Sequence[int],
                          gold_tokens, record_ends: Iterable[int] = ()) -> pd.DataFrame:
    """The scores of `segmentation_scores` for each tenth of the stream: one
    row per tenth that holds a step (columns tenth, then the twelve scores).

    `step_units[s]` are the units of step s, `tenths[s]` its tenth (see
    `step_tenths`).  A tenth scores its steps' units, the gold tokens that
    begin within the items those steps took, and the boundaries there (a
    boundary belongs to the tenth of the item before it; of the edges, the
    stream's start belongs to the tenth of the first unit and the end of
    what the run took to that of the last).
    """
    return segmentation(step_units, tenths, gold_tokens, record_ends)[1]
