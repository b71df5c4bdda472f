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
from dataclasses import dataclass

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


def _ranked(lexicon: pd.DataFrame) -> pd.DataFrame:
    """The lexicon heaviest first with ranks 1, 2, ...: a table with `unit` and
    `weight` columns in the result file's order (its own `rank` column, when
    there is one, is that order)."""
    table = lexicon.sort_values("rank") if "rank" in lexicon.columns else lexicon
    table = table[["unit", "weight"]].reset_index(drop=True)
    table.insert(0, "rank", range(1, len(table) + 1))
    return table


def item_table(lexicon: pd.DataFrame, gold: Mapping[str, Sequence[str]]) -> pd.DataFrame:
    """One row per gold unit: kind, unit, rank and weight in `lexicon`.

    `gold` maps a kind ("word", "part-word", "nonword") to its units.  A unit
    missing from the lexicon has rank <NA> and weight 0 (pruned units have no
    weight left); a unit held twice (only a preloaded lexicon can do that)
    takes its better rank.
    """
    ranked = _ranked(lexicon).drop_duplicates("unit", keep="first").set_index("unit")
    rows = []
    for kind in KINDS:
        for unit in gold.get(kind, ()):
            if unit in ranked.index:
                rows.append((kind, unit, int(ranked.at[unit, "rank"]), float(ranked.at[unit, "weight"])))
            else:
                rows.append((kind, unit, pd.NA, 0.0))
    table = pd.DataFrame(rows, columns=["kind", "unit", "rank", "weight"])
    table["rank"] = table["rank"].astype("Int64")
    return table


def words_in_top(lexicon: pd.DataFrame, words: Iterable[str], k: int) -> int:
    """The number of gold words among the k heaviest units."""
    top = set(_ranked(lexicon)["unit"].head(k))
    return sum(1 for w in set(words) if w in top)


def word_minus_part_word(lexicon: pd.DataFrame, words: Sequence[str],
                         part_words: Sequence[str]) -> float:
    """Mean final weight of the words minus that of the part-words (a unit
    missing from the lexicon weighs 0); NaN when either list is empty."""
    if not words or not part_words:
        return float("nan")
    weights = _ranked(lexicon).drop_duplicates("unit").set_index("unit")["weight"]

    def mean(units):
        return sum(float(weights.get(u, 0.0)) for u in units) / len(units)

    return mean(words) - mean(part_words)


def lexicon_scores(lexicon: pd.DataFrame, words: Iterable[str], *,
                   threshold: float | None = None, top: int | None = None) -> dict[str, float]:
    """Type precision, recall and F of the learner's word list against the
    gold words.

    The list is the units whose weight is above `threshold` (strictly, as a
    unit must be to shape a percept), or the `top` heaviest units; exactly
    one of the two is given.  Precision: the share of listed units that are
    gold words; recall: the share of gold words that are listed.
    """
    if (threshold is None) == (top is None):
        raise ValueError("lexicon_scores takes exactly one of threshold= and top=")
    ranked = _ranked(lexicon)
    listed = ranked[ranked["weight"] > threshold] if threshold is not None else ranked.head(top)
    listed_units = set(listed["unit"])
    gold = set(words)
    p, r, f = prf(len(listed_units & gold), len(listed_units), len(gold))
    return {"lexicon_precision": p, "lexicon_recall": r, "lexicon_f": f}


# --- Segmentation -----------------------------------------------------------


def items_of(unit: str) -> list[str]:
    """The items of a unit text: "bi/ku/" gives ["bi", "ku"]; characters after
    the last "/" are no item."""
    return unit.split("/")[:-1]


@dataclass(frozen=True)
class _Token:
    start: int  # index of its first item in the stream
    end: int    # index one past its last item
    text: str


def _tokens(chunks: Iterable[str]) -> list[_Token]:
    tokens, at = [], 0
    for text in chunks:
        n = text.count("/")
        tokens.append(_Token(at, at + n, text))
        at += n
    return tokens


def _check_alignment(found: list[_Token], gold: list[_Token]) -> None:
    """The run's units must walk the gold tokens' items, in order."""
    found_items = [i for t in found for i in items_of(t.text)]
    gold_items = [i for t in gold for i in items_of(t.text)]
    if found_items != gold_items[:len(found_items)]:
        at = next((k for k, (a, b) in enumerate(zip(found_items, gold_items)) if a != b),
                  min(len(found_items), len(gold_items)))
        raise ValueError(
            f"the percepts do not follow the gold tokens: item {at} is "
            f"{found_items[at]!r} in the percepts and "
            f"{gold_items[at] if at < len(gold_items) else 'past the end'!r} in the gold stream")


def _score(found: list[_Token], gold: list[_Token], boundary_range: tuple[int, int],
           excluded: set[int], gold_boundaries: set[int]) -> dict[str, float]:
    lo, hi = boundary_range  # boundaries b with lo < b < hi count
    gold_spans = {(t.start, t.end) for t in gold}
    token_hits = sum(1 for t in found if (t.start, t.end) in gold_spans)
    found_types = {t.text for t in found}
    gold_types = {t.text for t in gold}
    found_bounds = {t.end for t in found if lo < t.end < hi} - excluded
    gold_bounds = {b for b in gold_boundaries if lo < b < hi} - excluded
    scores = {}
    for name, values in (
        ("token", prf(token_hits, len(found), len(gold))),
        ("type", prf(len(found_types & gold_types), len(found_types), len(gold_types))),
        ("boundary", prf(len(found_bounds & gold_bounds), len(found_bounds), len(gold_bounds))),
    ):
        for part, value in zip(("precision", "recall", "f"), values):
            scores[f"{name}_{part}"] = value
    return scores


def segmentation_scores(units: Sequence[str], gold_tokens: Sequence[str],
                        record_ends: Iterable[int] = ()) -> dict[str, float]:
    """Token, type and boundary precision, recall and F of the segmentation
    that `units` (the units the run's steps took, in stream order) make,
    against `gold_tokens` (the stream's words in order).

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
    found, gold = _tokens(units), _tokens(gold_tokens)
    _check_alignment(found, gold)
    taken = found[-1].end if found else 0
    gold = [t for t in gold if t.end <= taken]
    gold_boundaries = {t.end for t in gold}
    return _score(found, gold, (0, taken), set(record_ends), gold_boundaries)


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
                          gold_tokens: Sequence[str],
                          record_ends: Iterable[int] = ()) -> pd.DataFrame:
    """The scores of `segmentation_scores` for each tenth of the stream: one
    row per tenth that holds a step (columns tenth, then the nine scores).

    `step_units[s]` are the units of step s, `tenths[s]` its tenth (see
    `step_tenths`).  A tenth scores its steps' units, the gold tokens that
    begin within the items those steps took, and the boundaries there.
    """
    if len(step_units) != len(tenths):
        raise ValueError("one tenth per step is needed")
    found_all = _tokens(u for units in step_units for u in units)
    gold_all = _tokens(gold_tokens)
    _check_alignment(found_all, gold_all)
    taken = found_all[-1].end if found_all else 0
    gold_all = [t for t in gold_all if t.end <= taken]
    gold_boundaries = {t.end for t in gold_all}
    excluded = set(record_ends)

    # The item range of each tenth: from its first step's first item to its
    # last step's last item.
    found_tenth, k = [], 0
    for units, tenth in zip(step_units, tenths):
        for _ in units:
            found_tenth.append((tenth, found_all[k]))
            k += 1
    rows = []
    for tenth in sorted(set(tenths)):
        found = [t for c, t in found_tenth if c == tenth]
        if not found:
            continue
        lo, hi = found[0].start, found[-1].end
        gold = [t for t in gold_all if lo <= t.start < hi]
        # A boundary belongs to the tenth of the item before it; the end of
        # what the run took is never scored.
        scores = _score(found, gold, (lo, min(hi + 1, taken)), excluded, gold_boundaries)
        rows.append({"tenth": tenth, **scores})
    return pd.DataFrame(rows, columns=["tenth", *SEGMENTATION_METRICS])
