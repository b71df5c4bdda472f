"""Figures of a study: learning curves by kind, final weights by kind and
segmentation F-scores by tenth, each as a grid of panels, one panel per
condition (row) and parameter cell (column), each line the mean across
subjects with a band of one standard error.

Every function takes the study's tables (see `unitlearn.study`) and `by`,
the columns of the runs table that make a panel (the condition, then the
varied parameters), and returns a matplotlib Figure; `save` writes it as SVG
and PNG.  The lines carry ids in the SVG: "curve:<panel>:<kind>" for a
learning curve, "band:<panel>:<kind>" for its error band, panels numbered
from 0 row by row.  Matplotlib runs on its Agg backend, with no display.
"""

from __future__ import annotations

from collections.abc import Sequence
from pathlib import Path

import matplotlib

matplotlib.use("Agg")

import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402

from .evaluate import KINDS  # noqa: E402

COLOURS = {"word": "#1f77b4", "part-word": "#d62728", "nonword": "#7f7f7f",
           "token_f": "#2ca02c", "type_f": "#9467bd", "boundary_f": "#ff7f0e"}
LABELS = {"word": "words", "part-word": "part-words", "nonword": "nonwords",
          "token_f": "token F", "type_f": "type F", "boundary_f": "boundary F"}


def mean_se(values: pd.Series) -> tuple[float, float]:
    """The mean and the standard error of the mean (sample standard deviation
    over the square root of n; 0 for one value)."""
    values = values.dropna()
    n = len(values)
    if n == 0:
        return float("nan"), float("nan")
    return float(values.mean()), float(values.std(ddof=1) / np.sqrt(n)) if n > 1 else 0.0


def panels(runs: pd.DataFrame, by: Sequence[str]) -> list[tuple[dict, list[int]]]:
    """The panels of a study: for each distinct value of the `by` columns, in
    the runs table's order, the values and the run numbers."""
    out, seen = [], {}
    for row in runs.itertuples(index=False):
        key = tuple(getattr(row, c) for c in by)
        if key not in seen:
            seen[key] = len(out)
            out.append((dict(zip(by, key)), []))
        out[seen[key]][1].append(row.run)
    return out


def _grid(runs: pd.DataFrame, by: Sequence[str], ylabel: str):
    shown = panels(runs, by)
    rows = list(dict.fromkeys(p["condition"] for p, _ in shown)) if "condition" in by else [None]
    ncols = max(1, len(shown) // len(rows))
    fig, axes = plt.subplots(len(rows), ncols, figsize=(3.6 * ncols, 2.8 * len(rows)),
                             squeeze=False, sharex=True, sharey=True)
    for ax, (values, _) in zip(axes.flat, shown):
        ax.set_title(", ".join(f"{v}" if c == "condition" else f"{c} {v}"
                               for c, v in values.items()), fontsize=9)
        ax.grid(True, linewidth=0.3)
    for ax in axes[-1]:
        ax.set_xlabel("tenth of the stream")
    for ax in axes[:, 0]:
        ax.set_ylabel(ylabel)
    return fig, axes, shown


def _line(ax, x, mean, se, gid: str, key: str) -> None:
    (line,) = ax.plot(x, mean, color=COLOURS[key], label=LABELS[key], linewidth=1.4, marker=".")
    line.set_gid(f"curve:{gid}:{key}")
    band = ax.fill_between(x, np.asarray(mean) - se, np.asarray(mean) + se,
                           color=COLOURS[key], alpha=0.2, linewidth=0)
    band.set_gid(f"band:{gid}:{key}")


def _by_tenth(table: pd.DataFrame, run_ids: list[int], column: str):
    rows = table[table["run"].isin(run_ids)]
    tenths, means, ses = [], [], []
    for tenth, group in rows.groupby("tenth", sort=True):
        m, s = mean_se(group[column])
        tenths.append(tenth)
        means.append(m)
        ses.append(s)
    return np.array(tenths), np.array(means), np.array(ses)


def kind_curves(curves: pd.DataFrame) -> pd.DataFrame:
    """Each run's learning curve of each kind: the mean over the kind's
    targets of their values, per tenth (columns run, kind, tenth, value)."""
    return (curves.groupby(["run", "kind", "tenth"], sort=True)["value"].mean()
            .reset_index())


def learning_curves(tables, by: Sequence[str]) -> plt.Figure:
    """The mean curve value of words, part-words and nonwords by tenth."""
    by_kind = kind_curves(tables.curves)
    fig, axes, shown = _grid(tables.runs, by, "mean weight (at or below 1: 0)")
    for number, (ax, (_, run_ids)) in enumerate(zip(axes.flat, shown)):
        for kind in KINDS:
            rows = by_kind[by_kind["kind"] == kind]
            if rows.empty:
                continue
            x, m, s = _by_tenth(rows, run_ids, "value")
            _line(ax, x, m, s, str(number), kind)
    axes.flat[0].legend(fontsize=7)
    fig.suptitle("Learning curves (mean ± SE across subjects)", fontsize=10)
    fig.tight_layout()
    return fig


def segmentation_curves(tables, by: Sequence[str],
                        metrics: Sequence[str] = ("token_f", "type_f", "boundary_f")) -> plt.Figure:
    """Token, type and boundary F-scores of the segmentation by tenth."""
    fig, axes, shown = _grid(tables.runs, by, "F-score")
    for number, (ax, (_, run_ids)) in enumerate(zip(axes.flat, shown)):
        for metric in metrics:
            x, m, s = _by_tenth(tables.segmentation, run_ids, metric)
            _line(ax, x, m, s, str(number), metric)
        ax.set_ylim(0, 1)
    axes.flat[0].legend(fontsize=7)
    fig.suptitle("Segmentation by tenth (mean ± SE across subjects)", fontsize=10)
    fig.tight_layout()
    return fig


def final_weights(tables, by: Sequence[str]) -> plt.Figure:
    """The final weight of words, part-words and nonwords: per run the mean
    over the kind's units, then mean ± SE across subjects."""
    per_run = tables.items.groupby(["run", "kind"], sort=False)["weight"].mean().reset_index()
    shown = panels(tables.runs, by)
    fig, ax = plt.subplots(figsize=(max(4.0, 1.2 * len(shown) + 1), 3.2))
    width = 0.8 / len(KINDS)
    for k, kind in enumerate(KINDS):
        rows = per_run[per_run["kind"] == kind]
        if rows.empty:
            continue
        stats = [mean_se(rows[rows["run"].isin(ids)]["weight"]) for _, ids in shown]
        bars = ax.bar(np.arange(len(shown)) + (k - 1) * width, [m for m, _ in stats], width,
                      yerr=[s for _, s in stats], color=COLOURS[kind], label=LABELS[kind],
                      capsize=2)
        for bar in bars:
            bar.set_gid(f"bar:{kind}")
    ax.set_xticks(np.arange(len(shown)))
    ax.set_xticklabels(["\n".join(str(v) if c == "condition" else f"{c} {v}"
                                  for c, v in values.items()) for values, _ in shown], fontsize=7)
    ax.set_ylabel("final weight")
    ax.legend(fontsize=7)
    ax.set_title("Final weights (mean ± SE across subjects)", fontsize=10)
    fig.tight_layout()
    return fig


def test_phase(tables, by: Sequence[str]) -> plt.Figure:
    """Each test's proportion correct (the mean choice probability), mean ±
    SE across subjects per panel, against chance (0.5)."""
    scores = tables.runs[["run"]].merge(tables.test_scores, on="run")
    tests = list(dict.fromkeys(scores["test"]))
    shown = panels(tables.runs, by)
    fig, ax = plt.subplots(figsize=(max(4.0, 1.2 * len(shown) + 1), 3.2))
    width = 0.8 / max(1, len(tests))
    for k, test in enumerate(tests):
        rows = scores[scores["test"] == test]
        stats = [mean_se(rows[rows["run"].isin(ids)]["proportion_correct"]) for _, ids in shown]
        bars = ax.bar(np.arange(len(shown)) + (k - (len(tests) - 1) / 2) * width,
                      [m for m, _ in stats], width, yerr=[e for _, e in stats], label=test,
                      capsize=2)
        for bar in bars:
            bar.set_gid(f"test:{test}")
    ax.axhline(0.5, color="black", linewidth=0.8, linestyle=":")
    ax.set_xticks(np.arange(len(shown)))
    ax.set_xticklabels(["\n".join(str(v) if c == "condition" else f"{c} {v}"
                                  for c, v in values.items()) for values, _ in shown], fontsize=7)
    ax.set_ylim(0, 1)
    ax.set_ylabel("proportion correct")
    ax.legend(fontsize=7)
    ax.set_title("Test phase (mean ± SE across subjects; chance 0.5)", fontsize=10)
    fig.tight_layout()
    return fig


def save(fig: plt.Figure, stem: str | Path) -> list[Path]:
    """Writes `fig` as stem.svg and stem.png and closes it; the SVG holds no
    date and the same bytes for the same figure."""
    stem = Path(stem)
    paths = [stem.with_suffix(".svg"), stem.with_suffix(".png")]
    with matplotlib.rc_context({"svg.hashsalt": "unitlearn"}):
        fig.savefig(paths[0], metadata={"Date": None})
    fig.savefig(paths[1], dpi=110)
    plt.close(fig)
    return paths


def study_figures(tables, by: Sequence[str], out_dir: str | Path) -> list[Path]:
    """Writes curves, weights and segmentation figures (SVG and PNG) into
    `out_dir`; returns their paths."""
    out_dir = Path(out_dir)
    paths = save(learning_curves(tables, by), out_dir / "curves")
    paths += save(final_weights(tables, by), out_dir / "weights")
    if not tables.segmentation.empty:
        paths += save(segmentation_curves(tables, by), out_dir / "segmentation")
    if not tables.test_scores.empty:
        paths += save(test_phase(tables, by), out_dir / "test_phase")
    return paths
