"""The test phase: how a run's final lexicon chooses between a word and a foil.

Human experiments end with a test: adults choose, in two-alternative forced
choice (2AFC), between a word of the language and a foil (a part-word or a
nonword); infants listen longer to the novel item.  Given a run's final
lexicon and a list of trials (target, foil), this module gives the
probability that the model picks the target:

    from unitlearn import test_phase
    p = test_phase.choice_probability(lexicon, [("tu/pi/ro/", "pi/ro/go/")])
    p = test_phase.choice_probability(lexicon, trials, rule="softmax", tau=0.5)
    p = test_phase.choice_probability(lexicon, trials, rule="parse",
                                      threshold=1, max_items=6)

`lexicon`: a table with `unit` and `weight` columns (a `Result.lexicon`, a
study's lexicon rows of one run), an `evaluate.Ranking`, or (unit, weight)
pairs, heaviest first.  `trials`: (target, foil) pairs or `Trial`s.

Rules (f is an item's familiarity):

- "luce" (default): f = the item's final weight (0 when it is not in the
  lexicon, a negative weight counting as 0); P = f(t) / (f(t) + f(f)), 0.5
  when both are 0;
- "softmax": the same f; P = 1 / (1 + exp(-(f(t) - f(f)) / tau)), tau >= 0;
  at tau = 0 the heavier item wins and a tie is 0.5;
- "parse": f = 1 / m, m the number of units the learner's own longest-match
  rule reads the item as (`read`: units above `threshold`, at most
  `max_items` items each, else one item); Luce on these, or softmax when a
  tau is given.

The work is done per run in the library (src/testphase), without the
interpreter lock.

Per run (`run_test`): each trial's familiarities, P and a simulated choice
(the target when a seeded draw in [0, 1) is below P; the draws are splitmix64
from the seed, so the same on every machine).  Per run and test
(`run_scores`): the proportion correct (the mean P), the simulated
proportion correct and the discrimination score (mean f(target) - f(foil),
the infant measure).  Per condition x cell x test (`summarize`): mean +- SE
across subjects, t against chance (0.5, or 0 for the discrimination), its
two-sided p and Cohen's d (`one_sample`).
"""

from __future__ import annotations

import math
from collections.abc import Iterable, Sequence
from dataclasses import dataclass

import numpy as np
import pandas as pd

RULES = ("luce", "softmax", "parse")
# Params() defaults: the learner's threshold and longest unit.
DEFAULT_THRESHOLD = 1.0
DEFAULT_MAX_ITEMS = 6

TRIAL_COLUMNS = ("run", "test", "target", "foil", "p", "target_familiarity",
                 "foil_familiarity", "chose_target")
SCORE_COLUMNS = ("run", "test", "trials", "proportion_correct", "simulated_correct",
                 "discrimination")


@dataclass(frozen=True)
class Trial:
    """One test trial: which test it belongs to, the target and the foil
    (units such as "tu/pi/ro/")."""

    test: str
    target: str
    foil: str


def _native():
    from . import _native
    return _native


def _lexicon(lexicon) -> tuple[list[str], list[float]]:
    if isinstance(lexicon, pd.DataFrame):
        table = lexicon.sort_values("rank", kind="stable") if "rank" in lexicon.columns \
            else lexicon
        return table["unit"].astype(str).tolist(), [float(w) for w in table["weight"]]
    if hasattr(lexicon, "units") and hasattr(lexicon, "weights"):  # evaluate.Ranking
        return list(lexicon.units), [float(w) for w in lexicon.weights]
    if hasattr(lexicon, "lexicon") and isinstance(getattr(lexicon, "lexicon"), pd.DataFrame):
        return _lexicon(lexicon.lexicon)  # a Result
    pairs = list(lexicon)
    return [str(u) for u, _ in pairs], [float(w) for _, w in pairs]


def _pairs(trials: Iterable) -> list[tuple[str, str]]:
    out = []
    for t in trials:
        out.append((t.target, t.foil) if isinstance(t, Trial) else (str(t[0]), str(t[1])))
    return out


def _rule(rule: str, tau: float | None) -> tuple[str, str, float]:
    """(familiarity, choice, tau) of a rule's name."""
    if rule not in RULES:
        raise ValueError(f"rule is one of {', '.join(RULES)}, not {rule!r}")
    if rule == "softmax" and tau is None:
        raise ValueError("the softmax rule needs a temperature tau (0 or more)")
    if rule == "luce" and tau is not None:
        raise ValueError("the luce rule takes no tau (use rule=\"softmax\")")
    familiarity = "parse" if rule == "parse" else "weight"
    choice = "softmax" if tau is not None else "luce"
    return familiarity, choice, 0.0 if tau is None else float(tau)


def _max_items(max_items) -> int:
    value = float(max_items)
    if value != int(value):
        raise ValueError(f"max_items is a whole number from 1 to 10, not {max_items}")
    return int(value)


def run_test(lexicon, trials: Sequence, rule: str = "luce", tau: float | None = None, *,
             threshold: float | None = None, max_items: float | None = None,
             seed: int = 1) -> dict[str, list]:
    """Every trial's target and foil familiarity, P and simulated choice, as
    columns (`target_familiarity`, `foil_familiarity`, `p`, `chose_target`).
    `seed` seeds the simulated choices (taken modulo 2**64)."""
    units, weights = _lexicon(lexicon)
    familiarity, choice, tau = _rule(rule, tau)
    threshold = DEFAULT_THRESHOLD if threshold is None else float(threshold)
    # Only the reading uses the longest unit: a run's own may be anything.
    max_items = DEFAULT_MAX_ITEMS if max_items is None or familiarity != "parse" \
        else _max_items(max_items)
    target, foil, p, chose = _native().test_phase(
        units, weights, _pairs(trials), familiarity, choice, tau, threshold, max_items,
        int(seed) % 2**64)
    return {"target_familiarity": target, "foil_familiarity": foil, "p": p,
            "chose_target": chose}


def choice_probability(lexicon, trials: Sequence, rule: str = "luce",
                       tau: float | None = None, *, threshold: float | None = None,
                       max_items: float | None = None) -> np.ndarray:
    """P(the target) for each trial, under `rule` (see the module's notes)."""
    return np.array(run_test(lexicon, trials, rule, tau, threshold=threshold,
                             max_items=max_items)["p"], dtype=float)


def familiarity(lexicon, items: Sequence[str], rule: str = "luce", *,
                threshold: float | None = None, max_items: float | None = None) -> np.ndarray:
    """Each item's familiarity under `rule` ("parse": 1 / its pieces, else
    its weight)."""
    out = run_test(lexicon, [(i, i) for i in items], rule,
                   0.0 if rule == "softmax" else None, threshold=threshold,
                   max_items=max_items)
    return np.array(out["target_familiarity"], dtype=float)


def read(lexicon, item: str, threshold: float | None = None,
         max_items: float | None = None) -> list[str]:
    """The units the learner's longest-match rule reads `item` as."""
    units, weights = _lexicon(lexicon)
    return _native().read_unit(units, weights, item,
                               DEFAULT_THRESHOLD if threshold is None else float(threshold),
                               DEFAULT_MAX_ITEMS if max_items is None else _max_items(max_items))


# --- Tables -----------------------------------------------------------------


def trial_rows(run: int, trials: Sequence[Trial], outcome: dict) -> dict[str, list]:
    """The `trials` table's rows of one run, as columns."""
    n = len(trials)
    return {"run": [run] * n, "test": [t.test for t in trials],
            "target": [t.target for t in trials], "foil": [t.foil for t in trials],
            "p": list(outcome["p"]), "target_familiarity": list(outcome["target_familiarity"]),
            "foil_familiarity": list(outcome["foil_familiarity"]),
            "chose_target": [bool(c) for c in outcome["chose_target"]]}


def score_rows(run: int, trials: Sequence[Trial], outcome: dict) -> dict[str, list]:
    """The `test_scores` rows of one run, one per test in order of first
    trial, as columns."""
    order: dict[str, list[int]] = {}
    for k, t in enumerate(trials):
        order.setdefault(t.test, []).append(k)
    rows = {c: [] for c in SCORE_COLUMNS}
    p, tf, ff = outcome["p"], outcome["target_familiarity"], outcome["foil_familiarity"]
    chose = outcome["chose_target"]
    for test, ks in order.items():
        rows["run"].append(run)
        rows["test"].append(test)
        rows["trials"].append(len(ks))
        rows["proportion_correct"].append(math.fsum(p[k] for k in ks) / len(ks))
        rows["simulated_correct"].append(sum(bool(chose[k]) for k in ks) / len(ks))
        rows["discrimination"].append(math.fsum(tf[k] - ff[k] for k in ks) / len(ks))
    return rows


def tables(rows: Iterable[tuple[dict, dict]]) -> tuple[pd.DataFrame, pd.DataFrame]:
    """The `trials` and `test_scores` tables from each run's (trial rows,
    score rows), in run order."""
    trials = {c: [] for c in TRIAL_COLUMNS}
    scores = {c: [] for c in SCORE_COLUMNS}
    for t, s in rows:
        for c in TRIAL_COLUMNS:
            trials[c].extend(t[c])
        for c in SCORE_COLUMNS:
            scores[c].extend(s[c])
    trial_frame = pd.DataFrame(trials, columns=list(TRIAL_COLUMNS)).astype(
        {"run": "int64", "test": str, "target": str, "foil": str, "p": "float64",
         "target_familiarity": "float64", "foil_familiarity": "float64", "chose_target": bool})
    score_frame = pd.DataFrame(scores, columns=list(SCORE_COLUMNS)).astype(
        {"run": "int64", "test": str, "trials": "int64", "proportion_correct": "float64",
         "simulated_correct": "float64", "discrimination": "float64"})
    return trial_frame, score_frame


# --- Statistics -------------------------------------------------------------


def one_sample(values, chance: float) -> dict[str, float]:
    """n, mean, SE (sample SD / sqrt n), t against `chance`, its two-sided p
    (Student's t with n - 1 degrees of freedom) and Cohen's d ((mean -
    chance) / SD).  Fewer than two values: t, p and d are NaN.  No spread:
    t and d are +-inf and p 0 when the mean differs from chance, NaN when
    it does not."""
    from scipy import stats

    x = np.asarray(values, dtype=float)
    x = x[~np.isnan(x)]
    n = len(x)
    mean = float(x.mean()) if n else math.nan
    out = {"n": n, "mean": mean, "se": math.nan, "t": math.nan, "p": math.nan,
           "d": math.nan}
    if n < 2:
        return out
    sd = 0.0 if _same(x) else float(x.std(ddof=1))
    out["se"] = sd / math.sqrt(n)
    if sd == 0:
        if mean != chance:
            out["t"] = out["d"] = math.copysign(math.inf, mean - chance)
            out["p"] = 0.0
        return out
    out["t"] = (mean - chance) / out["se"]
    out["p"] = float(2 * stats.t.sf(abs(out["t"]), n - 1))
    out["d"] = (mean - chance) / sd
    return out


def _same(x: np.ndarray) -> bool:
    """Every value the same: no spread.  The mean of equal values need not
    be that value to the last bit, so their computed SD can be 1e-17 and
    their t 1e15; they are taken as what they are."""
    return bool((x == x[0]).all())


def two_sample(a, b) -> dict[str, float]:
    """Welch's t for mean(a) - mean(b): the difference, its SE, t, two-sided
    p and Cohen's d (the difference over the pooled SD)."""
    from scipy import stats

    a = np.asarray(a, dtype=float)
    b = np.asarray(b, dtype=float)
    a, b = a[~np.isnan(a)], b[~np.isnan(b)]
    out = {"n": len(a) + len(b), "mean": math.nan, "se": math.nan, "t": math.nan,
           "p": math.nan, "d": math.nan}
    if len(a) < 2 or len(b) < 2:
        return out
    diff = float(a.mean() - b.mean())
    va, vb = (0.0 if _same(v) else float(v.var(ddof=1)) for v in (a, b))
    out["mean"] = diff
    out["se"] = math.sqrt(va / len(a) + vb / len(b))
    pooled = math.sqrt(((len(a) - 1) * va + (len(b) - 1) * vb) / (len(a) + len(b) - 2))
    if out["se"] == 0:
        if diff != 0:
            out["t"] = out["d"] = math.copysign(math.inf, diff)
            out["p"] = 0.0
        return out
    # Welch-Satterthwaite degrees of freedom.
    qa, qb = va / len(a), vb / len(b)
    df = (qa + qb) ** 2 / (qa ** 2 / (len(a) - 1) + qb ** 2 / (len(b) - 1))
    out["t"] = diff / out["se"]
    out["p"] = float(2 * stats.t.sf(abs(out["t"]), df))
    out["d"] = diff / pooled if pooled else math.copysign(math.inf, diff)
    return out


MEASURES = (("proportion_correct", 0.5), ("simulated_correct", 0.5), ("discrimination", 0.0))


def summarize(test_scores: pd.DataFrame, runs: pd.DataFrame,
              by: Sequence[str]) -> pd.DataFrame:
    """Per `by` (condition and grid parameters) and test: for each measure
    (proportion correct and the simulated one against 0.5, discrimination
    against 0), <measure>_mean, _se, _t, _p and _d across the runs."""
    by = list(by)
    joined = runs[["run", *by]].merge(test_scores, on="run")
    rows = []
    for key, group in joined.groupby([*by, "test"], sort=False):
        key = key if isinstance(key, tuple) else (key,)
        row = dict(zip([*by, "test"], key))
        row["runs"] = len(group)
        for measure, chance in MEASURES:
            for name, value in one_sample(group[measure], chance).items():
                if name != "n":
                    row[f"{measure}_{name}"] = value
        rows.append(row)
    columns = [*by, "test", "runs"] + [f"{m}_{s}" for m, _ in MEASURES
                                       for s in ("mean", "se", "t", "p", "d")]
    return pd.DataFrame(rows, columns=columns)


def format_summary(table: pd.DataFrame, by: Sequence[str]) -> str:
    """The test summary as plain text: per row, proportion correct and
    discrimination as mean ± SE with t, p and d."""
    lines = []
    for row in table.to_dict("records"):
        head = "  ".join(str(row[c]) for c in [*by, "test"])
        parts = []
        for measure, label in (("proportion_correct", "correct"),
                               ("discrimination", "discrimination")):
            parts.append(f"{label} {row[f'{measure}_mean']:.3f} ± {row[f'{measure}_se']:.3f} "
                         f"(t {row[f'{measure}_t']:.2f}, p {row[f'{measure}_p']:.3g}, "
                         f"d {row[f'{measure}_d']:.2f})")
        lines.append(f"{head}  runs {row['runs']}: " + "; ".join(parts))
    return "\n".join(lines)


__all__ = ["RULES", "Trial", "choice_probability", "familiarity", "format_summary",
           "one_sample", "read", "run_scores", "run_test", "score_rows", "summarize", "tables", "trial_rows",
           "two_sample"]


def run_scores(lexicon, trials: Sequence[Trial], rule: str = "luce", tau: float | None = None,
               *, threshold: float | None = None, max_items: float | None = None,
               seed: int = 1, run: int = 1) -> pd.DataFrame:
    """One run's test scores as a table (run, test, trials, proportion
    correct, simulated correct, discrimination)."""
    outcome = run_test(lexicon, trials, rule, tau, threshold=threshold, max_items=max_items,
                       seed=seed)
    return tables([(trial_rows(run, trials, outcome), score_rows(run, trials, outcome))])[1]
