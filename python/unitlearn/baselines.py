"""Transitional-probability baselines, on the streams the model hears and the
tests it takes.

The statistics of adjacent items, counted from a stream as a subject heard
it (the items within the stream length), records respected: a pair is two
items next to each other in one record; no pair spans a record's end.  With
c(xy) the number of times the pair x y occurs, c(x.) the pairs that start
with x, c(.y) those that end with y and N all pairs:

- `tp_forward`: P(y | x) = c(xy) / c(x.);
- `tp_backward`: P(x | y) = c(xy) / c(.y);
- `mutual_information`: the pair's pointwise mutual information,
  log2(c(xy) N / (c(x.) c(.y))).

Each is higher inside a word than across a word's end.  The ratios are made
from whole counts and rounded once, so two pairs with the same ratio
(1/3 and 2/6) hold the same value and compare equal: ties are exact.

Segmentation (`segment`) puts a boundary between two items of a record

- `method="minima"`: where the pair's statistic is below both neighbouring
  pairs' (strictly: a tie with a neighbour is no minimum);
- `method="threshold"`: where it is below `threshold` (strictly), or, with
  `relative=True`, below `threshold` times the statistic's mean over the
  stream's pairs (`threshold=1.0`: below the mean).

A record's first and last pairs have one neighbour only.  Two readings, by
`edges`:

- `"interior"` (the default): such a pair is never a minimum, as nothing
  shows it to be a dip;
- `"one_neighbour"`: such a pair is a minimum when it is below its one
  neighbour.

The choice matters when records are short.  On the six-word language of
Saffran, Newport & Aslin (1996) (babupu, bupada, dutaba, patubi, pidabu,
tutibu: their syllables recur across words), 600 tokens in records of two
words, forward TP minima give type F 0.86 under "interior" and 0.60 under
"one_neighbour"; with one word a record, 1.00 and 0.40 (seed 7).
A record of one pair has no neighbour and so never a minimum.  Record ends
are boundaries given by the stream.  The tokens are scored by
`unitlearn.evaluate` with the model's own token, type and boundary scores.

The test phase (`familiarity`, `test_probabilities`): an item's familiarity
is the mean (`combine="mean"`, the default) or the minimum
(`combine="min"`) of its internal pairs' statistic, a pair never heard
having 0 as a transitional probability and -inf as mutual information.  The
choice rules are the test phase's: `luce`, P = f(target) / (f(target) +
f(foil)), 0.5 when both are 0; `softmax` with a temperature tau, P = 1 / (1 +
exp(-(f(target) - f(foil)) / tau)), at tau = 0 the larger wins and a tie is
0.5.  Under `luce` the mutual information enters as 2 to its power (the
ratio c(xy) N / (c(x.) c(.y)), 0 for a pair never heard), as the rule needs
familiarities that are not negative; that keeps the items' order.

The counting is vectorised numpy over the stream's item codes, done once per
stream heard (not per run): every candidate of a fit shares it.
"""

from __future__ import annotations

from collections.abc import Iterable, Sequence
from dataclasses import dataclass

import numpy as np
import pandas as pd

from . import evaluate

STATISTICS = ("tp_forward", "tp_backward", "mutual_information")
METHODS = ("minima", "threshold")
EDGES = ("interior", "one_neighbour")
COMBINES = ("mean", "min")
RULES = ("luce", "softmax")


# --- The stream as heard ----------------------------------------------------


@dataclass(frozen=True)
class HeardStream:
    """The items of a stream, as codes into `vocabulary`, and the record
    each item belongs to (numbered from 0)."""

    vocabulary: tuple[str, ...]
    codes: np.ndarray
    record: np.ndarray

    @classmethod
    def of(cls, stream, length: int | None = None) -> "HeardStream":
        """The items of `stream` (bytes or text) as a run reads them: each "/"
        ends an item, a "/" right after an item's "/" ends the record, a
        byte 26 ends the stream.  `length`: the characters heard (None: all);
        an item cut by it is not heard."""
        if isinstance(stream, str):
            stream = stream.encode("utf-8", "surrogateescape")
        stream = bytes(stream)
        stop = stream.find(b"\x1a")
        if stop >= 0:
            stream = stream[:stop]
        if length is not None:
            stream = stream[:max(0, int(length))]
        items, records, record, at = [], [], 0, 0
        find = stream.find
        while True:
            slash = find(b"/", at)
            if slash < 0:
                break
            items.append(stream[at:slash])
            records.append(record)
            at = slash + 1
            if stream[at:at + 1] == b"/":
                record += 1
                at += 1
        # Codes in the order the items are first heard.
        index: dict[bytes, int] = {}
        codes = np.fromiter((index.setdefault(item, len(index)) for item in items),
                            dtype=np.int64, count=len(items))
        return cls(tuple(v.decode("utf-8", "surrogateescape") for v in index), codes,
                   np.array(records, dtype=np.int64))

    @property
    def pairs(self) -> np.ndarray:
        """For each place between item i and item i + 1: whether they form a
        pair (lie in one record)."""
        return self.record[1:] == self.record[:-1]

    def units(self, cuts: np.ndarray) -> list[str]:
        """The tokens made by cutting the items after every place i where
        `cuts[i]` (between item i and i + 1), and at every record's end."""
        if not len(self.codes):
            return []
        ends = np.flatnonzero(cuts | ~self.pairs) + 1
        texts = [self.vocabulary[c] + "/" for c in self.codes.tolist()]
        bounds = [0, *ends.tolist(), len(texts)]
        return ["".join(texts[a:b]) for a, b in zip(bounds, bounds[1:]) if b > a]


# --- Statistics -------------------------------------------------------------


class PairStatistics:
    """The counts of a stream's pairs and their three statistics."""

    def __init__(self, heard: HeardStream):
        self.heard = heard
        size = len(heard.vocabulary)
        self.index = {item: k for k, item in enumerate(heard.vocabulary)}
        inside = heard.pairs
        self.first = heard.codes[:-1][inside]
        self.second = heard.codes[1:][inside]
        code = self.first * size + self.second
        self.pair_count = np.bincount(code, minlength=size * size).reshape(size, size) \
            if size else np.zeros((0, 0), dtype=np.int64)
        self.out_count = self.pair_count.sum(axis=1)
        self.in_count = self.pair_count.sum(axis=0)
        self.total = int(self.pair_count.sum())

    @classmethod
    def of(cls, stream, length: int | None = None) -> "PairStatistics":
        return cls(HeardStream.of(stream, length))

    def values(self, statistic: str, first: np.ndarray, second: np.ndarray,
               ratio: bool = False) -> np.ndarray:
        """The statistic of the pairs (first[k], second[k]) (item codes; -1:
        an item never heard).  `ratio`: mutual information as 2 to its power."""
        _check(statistic, STATISTICS, "statistic")
        first, second = np.asarray(first, dtype=np.int64), np.asarray(second, dtype=np.int64)
        known = (first >= 0) & (second >= 0)
        a, b = np.where(known, first, 0), np.where(known, second, 0)
        count = np.where(known, self.pair_count[a, b] if self.pair_count.size else 0, 0)
        if statistic == "tp_forward":
            below = np.where(known, self.out_count[a] if self.out_count.size else 0, 0)
        elif statistic == "tp_backward":
            below = np.where(known, self.in_count[b] if self.in_count.size else 0, 0)
        else:
            below = np.where(known, (self.out_count[a] * self.in_count[b])
                             if self.out_count.size else 0, 0)
            count = count * self.total
        with np.errstate(divide="ignore", invalid="ignore"):
            out = np.where(count > 0, count / np.where(below > 0, below, 1), 0.0)
            if statistic == "mutual_information" and not ratio:
                out = np.log2(out)
        return out

    def along(self, statistic: str) -> np.ndarray:
        """The statistic at every place between two items of the stream
        (NaN where the two lie in different records)."""
        out = np.full(max(0, len(self.heard.codes) - 1), np.nan)
        out[self.heard.pairs] = self.values(statistic, self.first, self.second)
        return out

    def table(self) -> pd.DataFrame:
        """Every pair heard: first, second, count and the three statistics."""
        a, b = np.nonzero(self.pair_count)
        vocabulary = self.heard.vocabulary
        frame = pd.DataFrame({"first": [vocabulary[k] for k in a.tolist()],
                              "second": [vocabulary[k] for k in b.tolist()],
                              "count": self.pair_count[a, b]})
        for statistic in STATISTICS:
            frame[statistic] = self.values(statistic, a, b)
        return frame

    def codes_of(self, unit: str) -> np.ndarray:
        return np.array([self.index.get(i, -1) for i in evaluate.items_of(unit)],
                        dtype=np.int64)


def _check(value, allowed, name):
    if value not in allowed:
        raise ValueError(f"{name} is one of {', '.join(allowed)}, not {value!r}")


# --- Segmentation -----------------------------------------------------------


def boundaries(stats: PairStatistics, statistic: str, method: str = "minima", *,
               edges: str = "interior", threshold: float | None = None,
               relative: bool = False) -> np.ndarray:
    """Whether a boundary is put at each place between two items (see the
    module's notes); places across a record's end are False (the stream
    gives those)."""
    _check(method, METHODS, "method")
    _check(edges, EDGES, "edges")
    s = stats.along(statistic)
    inside = stats.heard.pairs
    if method == "threshold":
        if threshold is None:
            raise ValueError("method 'threshold' needs a threshold")
        cut = float(threshold)
        if relative:
            cut *= float(s[inside].mean()) if inside.any() else 0.0
        return inside & (np.where(inside, s, np.inf) < cut)
    # A neighbour is the place before (after) that is a pair of the same
    # record: a pair of the record, as the place itself.
    left = np.zeros_like(inside)
    left[1:] = inside[:-1] & inside[1:]
    right = np.zeros_like(inside)
    right[:-1] = inside[1:] & inside[:-1]
    prev = np.full_like(s, np.inf)
    prev[1:] = s[:-1]
    nxt = np.full_like(s, np.inf)
    nxt[:-1] = s[1:]
    below_left = left & (s < np.where(left, prev, np.inf))
    below_right = right & (s < np.where(right, nxt, np.inf))
    both = inside & left & right & below_left & below_right
    if edges == "interior":
        return both
    one = inside & ((left & ~right & below_left) | (right & ~left & below_right))
    return both | one


def segment(stream, statistic: str, method: str = "minima", *, length: int | None = None,
            **options) -> list[str]:
    """The tokens a baseline cuts `stream` into (units such as "bi/ku/ta/")."""
    stats = stream if isinstance(stream, PairStatistics) else PairStatistics.of(stream, length)
    return stats.heard.units(boundaries(stats, statistic, method, **options))


def segmentation_scores(stream, gold_tokens, statistic: str, method: str = "minima", *,
                        length: int | None = None, record_ends: Iterable[int] = (),
                        **options) -> dict[str, float]:
    """The token, type and boundary scores of `unitlearn.evaluate` for the
    baseline's segmentation of `stream` against `gold_tokens` (a list of
    units or an evaluate.GoldStream)."""
    units = segment(stream, statistic, method, length=length, **options)
    return evaluate.segmentation_scores(units, gold_tokens, record_ends)


# --- The test phase ---------------------------------------------------------


def familiarity(stats: PairStatistics, units: Sequence[str], statistic: str,
                combine: str = "mean", rule: str = "luce") -> np.ndarray:
    """Each unit's familiarity: the mean or the minimum of its internal pairs'
    statistic (mutual information as 2 to its power under `luce`).  A unit
    of one item has no pair and is refused."""
    _check(combine, COMBINES, "combine")
    _check(rule, RULES, "rule")
    out = np.empty(len(units))
    for k, unit in enumerate(units):
        codes = stats.codes_of(unit)
        if len(codes) < 2:
            raise ValueError(f"the test item {unit!r} has fewer than two items: "
                             "no pair to take a statistic of")
        ratio = rule == "luce"
        values = stats.values(statistic, codes[:-1], codes[1:], ratio=ratio)
        if statistic == "mutual_information" and ratio and combine == "mean":
            # The mean of the information, as a ratio: the geometric mean.
            with np.errstate(divide="ignore"):
                out[k] = float(np.exp2(np.mean(np.log2(values))))
        else:
            out[k] = float(values.mean() if combine == "mean" else values.min())
    return out


def choose(target: np.ndarray, foil: np.ndarray, rule: str = "luce",
           tau: float = 1.0) -> np.ndarray:
    """P(the target is chosen) under the test phase's choice rules (the
    library's own, as `unitlearn.test_phase` applies them)."""
    from . import _native

    _check(rule, RULES, "rule")
    target, foil = np.asarray(target, dtype=float), np.asarray(foil, dtype=float)
    if rule == "luce" and ((target < 0).any() or (foil < 0).any()):
        raise ValueError("the luce rule needs familiarities of 0 or more")
    if tau < 0:
        raise ValueError(f"the temperature is 0 or more, not {tau}")
    target, foil = np.broadcast_arrays(target, foil)
    # -inf against -inf (no pair ever heard on either side) is a tie.
    tie = np.isneginf(target) & np.isneginf(foil)
    target, foil = np.where(tie, 0.0, target), np.where(tie, 0.0, foil)
    p = _native.choice_probabilities(target.ravel().tolist(), foil.ravel().tolist(), rule,
                                     float(tau))
    return np.asarray(p, dtype=float).reshape(target.shape)


def test_probabilities(stats: PairStatistics, trials: Sequence[tuple[str, str]],
                       statistic: str, *, combine: str = "mean", rule: str = "luce",
                       tau: float = 1.0) -> np.ndarray:
    """P(target) for each (target, foil) trial, from the pairs of `stats`."""
    targets = familiarity(stats, [t for t, _ in trials], statistic, combine, rule)
    foils = familiarity(stats, [f for _, f in trials], statistic, combine, rule)
    return choose(targets, foils, rule, tau)


# --- Many subjects ----------------------------------------------------------


def segmentation_table(streams: Sequence[tuple[str, int, bytes]], gold_of,
                       statistics: Sequence[str] = STATISTICS,
                       methods: Sequence[dict] = ({"method": "minima"},), *,
                       lengths: Sequence[int | None] | None = None) -> pd.DataFrame:
    """Scores of every baseline on every subject's stream.

    `streams`: (condition, subject, stream bytes); `gold_of(condition,
    subject)`: that stream's gold tokens (a list or an evaluate.GoldStream).
    `methods`: the options of `boundaries` for each segmentation to score.
    Streams heard by several subjects are counted once.  Columns:
    condition, subject, baseline, method, then the segmentation scores."""
    rows, cache = [], {}
    for k, (condition, subject, stream) in enumerate(streams):
        length = lengths[k] if lengths is not None else None
        key = (bytes(stream), length)
        if key not in cache:
            cache[key] = (PairStatistics.of(stream, length), {})
        stats, scored = cache[key]
        gold = gold_of(condition, subject)
        for statistic in statistics:
            for options in methods:
                name = method_name(options)
                if (statistic, name) not in scored:
                    units = stats.heard.units(boundaries(stats, statistic, **options))
                    scored[(statistic, name)] = evaluate.segmentation_scores(units, gold)
                rows.append({"condition": condition, "subject": subject,
                             "baseline": statistic, "method": name,
                             **scored[(statistic, name)]})
    return pd.DataFrame(rows, columns=["condition", "subject", "baseline", "method",
                                       *evaluate.SEGMENTATION_METRICS])


def study_table(study, statistics: Sequence[str] | None = None) -> pd.DataFrame:
    """Every baseline beside a study's runs: per condition, subject and
    statistic, the segmentation scores of its minima (the default
    reading) and the test phase's proportion correct, words against
    part-words and against nonwords (every word against every foil; mean
    familiarity, the luce rule), on the stream that subject heard (within
    the study's stream length).  `statistics`: default the study's
    `baselines`."""
    statistics = list(study.baselines if statistics is None else statistics)
    for statistic in statistics:
        _check(statistic, STATISTICS, "baseline")
    rows, cache = [], {}
    length = study.params.stream_length
    for condition in study.conditions:
        for subject in range(1, study.subjects + 1):
            stream = condition.stream
            if stream not in cache:
                stats = PairStatistics.of(stream, None if length is None else int(length))
                per = {}
                for statistic in statistics:
                    units = stats.heard.units(boundaries(stats, statistic))
                    row = evaluate.segmentation_scores(units, condition.gold_stream) \
                        if condition.tokens else {m: float("nan")
                                                  for m in evaluate.SEGMENTATION_METRICS}
                    for test, foils in (("words_vs_part_words", condition.part_words),
                                        ("words_vs_nonwords", condition.nonwords)):
                        trials = [(w, f) for w in condition.words for f in foils]
                        row[test] = float(test_probabilities(stats, trials, statistic).mean()) \
                            if trials else float("nan")
                    per[statistic] = row
                cache[stream] = per
            for statistic in statistics:
                rows.append({"condition": condition.name, "subject": subject,
                             "baseline": statistic, **cache[stream][statistic]})
    return pd.DataFrame(rows, columns=["condition", "subject", "baseline",
                                       *evaluate.SEGMENTATION_METRICS, *TEST_COLUMNS])


TEST_COLUMNS = ("words_vs_part_words", "words_vs_nonwords")


class _Tested:
    """A study as the battery's comparisons read it, with a baseline's test
    scores in place of the model's."""

    def __init__(self, study, test_scores: pd.DataFrame):
        self.name, self.conditions = study.name, study.conditions
        self.tables = type("Tables", (), {})()
        self.tables.runs = study.tables.runs
        self.tables.test_scores = test_scores
        self.tables.curves = pd.DataFrame(columns=["run", "target", "kind", "tenth", "value"])


def test_scores(study, statistic: str, *, combine: str = "mean") -> pd.DataFrame:
    """A baseline's `test_scores` for a study that has been run: per run and
    test, the proportion correct (the mean P over the run's trials, by the
    study's choice rule: luce, or softmax with its tau; the learner's
    reading, "parse", has no baseline form and gives luce) and the
    discrimination (mean familiarity of the targets minus the foils), from
    the stream that run's subject heard."""
    tables = study.tables
    rule = getattr(study, "test_rule", "luce")
    tau = getattr(study, "test_tau", None)
    if rule != "softmax":
        rule, tau = "luce", 1.0
    length = study.params.stream_length
    runs = tables.runs.set_index("run")
    cache: dict[bytes, PairStatistics] = {}
    rows = []
    for (run, test), trials in tables.trials.groupby(["run", "test"], sort=True):
        entry = runs.loc[run]
        condition = study.condition(entry["condition"])
        heard = getattr(condition, "for_subject", lambda n: condition)(int(entry["subject"]))
        stream = heard.stream
        if stream not in cache:
            cache[stream] = PairStatistics.of(stream, None if length is None else int(length))
        stats = cache[stream]
        pairs = list(zip(trials["target"], trials["foil"]))
        f_target = familiarity(stats, [t for t, _ in pairs], statistic, combine, rule)
        f_foil = familiarity(stats, [f for _, f in pairs], statistic, combine, rule)
        p = choose(f_target, f_foil, rule, tau)
        with np.errstate(invalid="ignore"):
            gap = np.where(np.isfinite(f_target - f_foil), f_target - f_foil, np.nan)
        rows.append({"run": run, "test": test, "trials": len(pairs),
                     "proportion_correct": float(p.mean()), "simulated_correct": np.nan,
                     "discrimination": float(np.nanmean(gap)) if np.isfinite(gap).any()
                     else np.nan})
    return pd.DataFrame(rows, columns=["run", "test", "trials", "proportion_correct",
                                       "simulated_correct", "discrimination"])


def experiment_effects(experiment, study, statistics: Sequence[str] = STATISTICS) -> pd.DataFrame:
    """For each human result of a battery experiment (run as `study`), each
    baseline's effect measured as the report measures the model's: one
    column per statistic, the mean (NaN where the comparison has no
    baseline form, as the learning curves' tenths)."""
    from .experiments import compare

    out = {}
    for statistic in statistics:
        shim = _Tested(study, test_scores(study, statistic))
        values = []
        for row in experiment.human:
            try:
                values.append(compare.effect(shim, row)[1]["mean"])
            except (KeyError, ValueError):
                values.append(float("nan"))
        out[statistic] = values
    return pd.DataFrame(out, columns=list(statistics))


def method_name(options: dict) -> str:
    """A short name for a segmentation's options: "minima", "minima/one_neighbour",
    "threshold<0.5", "threshold<1×mean"."""
    method = options.get("method", "minima")
    if method == "minima":
        edges = options.get("edges", "interior")
        return "minima" if edges == "interior" else f"minima/{edges}"
    value = options.get("threshold")
    return f"threshold<{value:g}×mean" if options.get("relative") else f"threshold<{value:g}"


__all__ = ["STATISTICS", "METHODS", "EDGES", "COMBINES", "RULES", "HeardStream",
           "PairStatistics", "boundaries", "segment", "segmentation_scores", "familiarity",
           "choose", "test_probabilities", "segmentation_table", "study_table", "test_scores",
           "experiment_effects", "method_name"]
