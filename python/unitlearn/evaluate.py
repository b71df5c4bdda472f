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
  boundary precision, recall and F-score against the gold tokens, over the
  whole stream (`segmentation_scores`) and per tenth of the stream
  (`segmentation_by_tenth`, a learning curve of segmentation).

Every precision, recall and F-score lies in [0, 1]; a ratio with nothing to
count (no unit selected, no gold item) is 0, and so is F when precision and
recall are both 0.
"""

from __future__ import annotations

from collections.abc import Iterable, Mapping, Sequence
import numpy as np
import pandas as pd

KINDS = ("word", "part-word", "nonword")

SEGMENTATION_METRICS = (
    "token_precision", "token_recall", "token_f",
    "type_precision", "type_recall", "type_f",
    "boundary_precision", "boundary_recall", "boundary_f",
)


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
    its word tokens in order and the item positions where records end."""

    def __init__(self, tokens: Sequence[str], record_ends: Iterable[int] = ()):
        self.tokens = list(tokens)
        self.starts, self.ends = _spans(self.tokens)
        self.text = "".join(self.tokens)
        self.record_ends = np.array(sorted(set(record_ends)), dtype=np.int64)
        self.keys = self.starts * (1 << 32) + self.ends  # one number per span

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


def _score(texts: Sequence[str], starts: np.ndarray, ends: np.ndarray, gold: GoldStream,
           chosen: np.ndarray, lo: int, hi: int) -> dict[str, float]:
    """Scores the found tokens (texts, starts, ends) against the gold tokens
    selected by the mask `chosen`, with the boundaries b, lo < b < hi."""
    gold_keys = gold.keys[chosen]
    token_hits = int(np.isin(starts * (1 << 32) + ends, gold_keys).sum())
    found_types = set(texts)
    gold_types = {gold.tokens[k] for k in np.flatnonzero(chosen)}
    inside = (ends > lo) & (ends < hi)
    found_bounds = np.setdiff1d(ends[inside], gold.record_ends)
    gold_inside = (gold.ends > lo) & (gold.ends < hi)
    gold_bounds = np.setdiff1d(gold.ends[gold_inside], gold.record_ends)
    scores = {}
    for name, values in (
        ("token", prf(token_hits, len(texts), int(chosen.sum()))),
        ("type", prf(len(found_types & gold_types), len(found_types), len(gold_types))),
        ("boundary", prf(int(np.isin(found_bounds, gold_bounds).sum()), len(found_bounds),
                         len(gold_bounds))),
    ):
        for part, value in zip(("precision", "recall", "f"), values):
            scores[f"{name}_{part}"] = value
    return scores


def segmentation_scores(units: Sequence[str], gold_tokens,
                        record_ends: Iterable[int] = ()) -> dict[str, float]:
    """Token, type and boundary precision, recall and F of the segmentation
    that `units` (the units the run's steps took, in stream order) make,
    against `gold_tokens` (the stream's words in order, or a GoldStream).

    Positions count items from the start of the stream.  `record_ends` holds
    the positions where records end (after the record's last item): those
    boundaries are given by the stream, so they are not scored, nor is the
    end of what the run took.  Only the gold tokens that lie wholly within
    the items the run took are scored.

    - token: a unit is a hit when it spans exactly one gold token;
    - type: the distinct unit texts against the distinct gold words;
    - boundary: the places between two items where a unit ends, against the
      places where a gold token ends.

    Raises ValueError when the units' items are not the gold tokens' items.
    """
    gold = GoldStream.of(gold_tokens, record_ends)
    units = list(units)
    gold.check(units)
    starts, ends = _spans(units)
    taken = int(ends[-1]) if len(ends) else 0
    return _score(units, starts, ends, gold, gold.ends <= taken, 0, taken)


def step_tenths(chars_read: Sequence[float], stream_length: float) -> list[int]:
    """The tenth of the stream (1 to 10) each step belongs to, by the rule the
    learning curves use: a tenth closes at the first step whose characters
    read exceed that many tenths of the stream length while staying below the
    stream length minus 5; that step is the tenth's last."""
    tenths, column = [], 1
    for read in chars_read:
        tenths.append(column)
        if read > stream_length / 10 * column and read < stream_length - 5:
            column += 1
    return tenths


def segmentation_by_tenth(step_units: Sequence[Sequence[str]], tenths: Sequence[int],
                          gold_tokens, record_ends: Iterable[int] = ()) -> pd.DataFrame:
    """The scores of `segmentation_scores` for each tenth of the stream: one
    row per tenth that holds a step (columns tenth, then the nine scores).

    `step_units[s]` are the units of step s, `tenths[s]` its tenth (see
    `step_tenths`).  A tenth scores its steps' units, the gold tokens that
    begin within the items those steps took, and the boundaries there (a
    boundary belongs to the tenth of the item before it).
    """
    if len(step_units) != len(tenths):
        raise ValueError("one tenth per step is needed")
    gold = GoldStream.of(gold_tokens, record_ends)
    units = [u for step in step_units for u in step]
    gold.check(units)
    starts, ends = _spans(units)
    taken = int(ends[-1]) if len(ends) else 0
    unit_tenths = np.repeat(np.asarray(tenths, dtype=np.int64),
                            [len(step) for step in step_units])
    whole = gold.ends <= taken
    rows = []
    for tenth in sorted(set(tenths)):
        mine = np.flatnonzero(unit_tenths == tenth)
        if not len(mine):
            continue
        lo, hi = int(starts[mine[0]]), int(ends[mine[-1]])
        chosen = whole & (gold.starts >= lo) & (gold.starts < hi)
        scores = _score([units[k] for k in mine], starts[mine], ends[mine], gold, chosen,
                        lo, min(hi + 1, taken))
        rows.append({"tenth": tenth, **scores})
    return pd.DataFrame(rows, columns=["tenth", *SEGMENTATION_METRICS])
