"""The model's side of each human result, and the verdict."""

from __future__ import annotations

import math

import numpy as np
import pandas as pd

from .. import test_phase

ALPHA = 0.05
CHANCE = {"proportion_correct": 0.5, "simulated_correct": 0.5, "discrimination": 0.0}
COLUMNS = ("experiment", "claim", "measure", "human", "approximate", "n", "source", "model",
           "mean", "se", "t", "p", "d", "verdict", "expect", "runs")


def human_text(row: dict) -> str:
    """The human result as published: its value, its two means, or its
    direction."""
    if "value" in row:
        return f"{row['value']:g}"
    if "word" in row and "foil" in row:
        return f"words {row['word']:g} vs foils {row['foil']:g}"
    return str(row.get("direction", ""))


def verdict(estimate: float, p: float, expect: str) -> str:
    if not (p < ALPHA) or estimate == 0 or math.isnan(estimate):
        return "no reliable effect"
    return "same direction" if (estimate > 0) == (expect == "positive") else "opposite"


def _scores(study, row: dict, test: str) -> pd.DataFrame:
    tables = study.tables
    runs = tables.runs[["run", "condition", "subject"]]
    scores = tables.test_scores[tables.test_scores["test"] == test]
    joined = runs.merge(scores, on="run")
    if "condition" in row:
        joined = joined[joined["condition"] == row["condition"]]
    return joined


def effect(study, row: dict) -> tuple[str, dict]:
    """(what was measured, its statistics: n, mean, se, t, p, d)."""
    score = row.get("score", "proportion_correct")
    compare = row["compare"]
    if compare == "chance":
        values = _scores(study, row, row["test"])[score]
        return (f"{score} on {row['test']} against {CHANCE[score]:g}",
                test_phase.one_sample(values, CHANCE[score]))
    if compare == "tests":
        a, b = row["tests"]
        left = _scores(study, row, a)[["run", score]]
        right = _scores(study, row, b)[["run", score]]
        both = left.merge(right, on="run", suffixes=("_a", "_b"))
        return (f"{score}: {a} minus {b}, per subject",
                test_phase.one_sample(both[f"{score}_a"] - both[f"{score}_b"], 0.0))
    if compare == "trend":
        return _trend(study, row, score)
    return _tenths(study, row)


def _trend(study, row: dict, score: str) -> tuple[str, dict]:
    from scipy import stats

    joined = _scores(study, row, row["test"])
    levels = {c.name: float(c.made_by.get("design", {}).get("level", math.nan))
              for c in study.conditions}
    x = joined["condition"].map(levels).to_numpy(dtype=float)
    if np.isnan(x).any():
        raise ValueError(f"{study.name}: a trend needs a level in every [[condition]]")
    log = row.get("scale") == "log"
    if log:
        x = np.log(x)
    y = joined[score].to_numpy(dtype=float)
    out = {"n": len(y), "mean": math.nan, "se": math.nan, "t": math.nan, "p": math.nan,
           "d": math.nan}
    if len(set(x)) >= 2 and len(y) >= 3:
        fit = stats.linregress(x, y)
        out.update(mean=float(fit.slope), se=float(fit.stderr), p=float(fit.pvalue))
        if fit.stderr:
            out["t"] = fit.slope / fit.stderr
        elif fit.slope:
            out["t"], out["p"] = math.copysign(math.inf, fit.slope), 0.0
        else:  # every score the same: no slope to speak of
            out["se"] = out["p"] = math.nan
        # d: the highest level against the lowest.
        out["d"] = test_phase.two_sample(y[x == x.max()], y[x == x.min()])["d"]
    return (f"slope of {score} on {row['test']} over {'log ' if log else ''}level "
            "(d: highest level vs lowest)", out)


def _tenths(study, row: dict) -> tuple[str, dict]:
    early, late = int(row.get("early", 1)), int(row.get("late", 10))
    curves = study.tables.curves
    curves = curves[curves["kind"].isin(["word", "sub-unit"])]
    mean = curves.groupby(["run", "kind", "tenth"])["value"].mean().unstack("kind")
    if "sub-unit" not in mean.columns:
        raise ValueError(f"{study.name}: no sub-units to compare with the words")
    gap = (mean["word"] - mean["sub-unit"]).unstack("tenth")
    return (f"word minus sub-unit curve, tenth {late} minus tenth {early}, per subject",
            test_phase.one_sample(gap[late] - gap[early], 0.0))


def points(experiment, study) -> pd.DataFrame:
    """One row per human result of `experiment`, with the model's effect in
    `study` (which has been run) and the verdict."""
    rows = []
    for row in experiment.human:
        model, stats = effect(study, row)
        rows.append({
            "experiment": experiment.name, "claim": row["claim"],
            "measure": row.get("measure", ""), "human": human_text(row),
            "approximate": bool(row.get("approximate", False)),
            "n": row.get("n", pd.NA), "source": row["source"], "model": model,
            "mean": stats["mean"], "se": stats["se"], "t": stats["t"], "p": stats["p"],
            "d": stats["d"], "verdict": verdict(stats["mean"], stats["p"], row["expect"]),
            "expect": row["expect"],
            "runs": stats["n"]})
    return pd.DataFrame(rows, columns=list(COLUMNS))
