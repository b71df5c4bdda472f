"""A fit's report: fit.csv, fit.md, the figure and the manifest fit.json."""

from __future__ import annotations

import json
from pathlib import Path

import numpy as np
import pandas as pd

from . import human as human_module
from .core import CANDIDATES, PREDICTIONS, Fit, FitResult, failed_status, sha256_file

MANIFEST = "fit.json"
MANIFEST_FORMAT = 1


def point_table(fit: Fit, result: FitResult) -> pd.DataFrame:
    """Model against human at the best candidate, one row per fitted point."""
    best = result.best
    rows = []
    for p, m, s in zip(fit.human.fitted, best.extra["mean"], best.extra["se"]):
        rows.append({"experiment": p.experiment, "condition": p.condition, "test": p.test,
                     "human": p.value, "human_se": p.se, "n": p.n, "model": m, "model_se": s,
                     "residual": m - p.value, "approximate": p.approximate,
                     "source": p.source})
    return pd.DataFrame(rows)


def _stages(records) -> dict[str, int]:
    out: dict[str, int] = {}
    for r in records:
        out[r.stage] = out.get(r.stage, 0) + 1
    return out


def markdown(fit: Fit, result: FitResult, points: pd.DataFrame,
             recovery: pd.DataFrame | None = None) -> str:
    best = result.best
    stages = ", ".join(f"{k}: {v}" for k, v in _stages(result.records).items())
    loss_text = ("weighted squared error, sum ((model - human) / SE)^2" if fit.human.weighted
                 else "squared error, sum (model - human)^2 (not every point has an SE)")
    lines = [f"# Fit: {fit.name}", "",
             f"{len(result.records)} candidates ({stages}); "
             f"{fit.evaluator.subjects} simulated subjects each, the same for every candidate.",
             "", f"Loss: {loss_text}.", "", "## Best parameters", "",
             "| Parameter | Value | Bounds |", "|---|---|---|"]
    for name in fit.names:
        lo, hi = fit.settings.bounds[name]
        lines.append(f"| {name} | {best.params[name]:.6g} | {lo:g} to {hi:g} |")
    lines += ["", f"Candidate {best.candidate} ({best.stage}): loss {best.loss:.6g}, "
              f"r = {best.extra['r']:.3f}, RMSE = {best.extra['rmse']:.4f}.", "",
              "## Model against human", "",
              "| Experiment | Condition | Test | Human | Human SE | n | Model | Model SE |",
              "|---|---|---|---|---|---|---|---|"]
    for row in points.itertuples(index=False):
        se = "" if row.human_se is None or row.human_se != row.human_se else f"{row.human_se:.3f}"
        n = "" if row.n is None or row.n != row.n else str(int(row.n))
        mark = " (approx.)" if row.approximate else ""
        lines.append(f"| {row.experiment} | {row.condition} | {row.test} | "
                     f"{row.human:.3f}{mark} | {se} | {n} | {row.model:.3f} | "
                     f"{row.model_se:.3f} |")
    sources = sorted({p.source for p in fit.human.points if p.source})
    if sources:
        lines += ["", "Sources: " + "; ".join(sources) + "."]
    unfitted = [p for p in fit.human.points if p.value is None]
    if unfitted:
        lines += ["", "Not fitted (no value): " + ", ".join(p.label for p in unfitted) + "."]
    if recovery is not None and len(recovery):
        lines += ["", "## Parameter recovery", "",
                  f"Data made by the model at each true set with "
                  f"{int(recovery['subjects'].iloc[0])} other simulated participants, then "
                  "fitted by the same search.", "",
                  recovery_markdown(recovery)]
    return "\n".join(lines) + "\n"


def recovery_markdown(recovery: pd.DataFrame) -> str:
    lines = ["| Truth | Parameter | True | Recovered | Error |", "|---|---|---|---|---|"]
    for row in recovery.itertuples(index=False):
        lines.append(f"| {row.truth} | {row.parameter} | {row.true:.4g} | "
                     f"{row.recovered:.4g} | {row.error:+.3g} |")
    return "\n".join(lines)


def figure(points: pd.DataFrame, path_stem: Path, title: str) -> None:
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    x = np.arange(len(points))
    fig, ax = plt.subplots(figsize=(max(4.0, 1.0 + 0.9 * len(points)), 3.6))
    human_se = points["human_se"].astype(float).fillna(0.0)
    ax.errorbar(x - 0.08, points["human"], yerr=human_se, fmt="o", color="black",
                capsize=3, label="human (± SE)")
    ax.errorbar(x + 0.08, points["model"], yerr=points["model_se"], fmt="s",
                color="tab:blue", capsize=3, label="model at best fit (± SE)")
    ax.set_xticks(x)
    ax.set_xticklabels([f"{c}\n{t}" for c, t in zip(points["condition"], points["test"])],
                       fontsize=7)
    ax.set_ylabel("value")
    ax.set_title(title, fontsize=9)
    ax.legend(fontsize=7)
    fig.tight_layout()
    for suffix in (".svg", ".png"):
        fig.savefig(str(path_stem) + suffix, dpi=120, metadata={"Date": None} if suffix == ".svg"
                    else None)
    plt.close(fig)


def write(fit: Fit, result: FitResult, out, recovery: pd.DataFrame | None = None) -> dict:
    """Writes fit.csv, fit.md, fit.svg/png, recovery.csv (when given) and
    fit.json into `out` (the candidate files are there already)."""
    out = Path(out)
    points = point_table(fit, result)
    points.to_csv(out / "fit.csv", index=False, lineterminator="\n")
    (out / "fit.md").write_text(markdown(fit, result, points, recovery), encoding="utf-8")
    figure(points, out / "fit", fit.name)
    if recovery is not None:
        recovery.to_csv(out / "recovery.csv", index=False, lineterminator="\n")
    unitlearn = __import__("unitlearn")
    best = result.best
    manifest = {
        "format": MANIFEST_FORMAT, "name": fit.name, "program_version": unitlearn.version(),
        "config": fit.config, "plan_sha256": fit.plan_sha256(), **fit.plan(),
        "loss": "weighted" if fit.human.weighted else "plain",
        "best": {"candidate": best.candidate, "stage": best.stage, "params": best.params,
                 "loss": best.loss, "r": best.extra["r"], "rmse": best.extra["rmse"]},
        "candidates": len(result.records),
        "files": {name: sha256_file(out / name) for name in
                  (CANDIDATES, PREDICTIONS, "fit.csv", "fit.md")
                  + (("recovery.csv",) if recovery is not None else ())},
    }
    (out / MANIFEST).write_text(json.dumps(manifest, indent=2, default=str) + "\n",
                                encoding="utf-8")
    return manifest


def summary_line(fit: Fit, result: FitResult) -> str:
    best = result.best
    values = ", ".join(f"{n} = {best.params[n]:.6g}" for n in fit.names)
    line = (f"best: {values}; loss {best.loss:.6g}, r = {best.extra['r']:.3f}, "
            f"RMSE = {best.extra['rmse']:.4f}")
    unranked = sum(r.loss != r.loss for r in result.records)
    if unranked:
        line += (f"\n{unranked} of {len(result.records)} candidates rank last: some of their "
                 f"runs did not end normally{failed_status(result.records)}")
    return line


__all__ = ["point_table", "markdown", "recovery_markdown", "figure", "write", "summary_line",
           "human_module"]
