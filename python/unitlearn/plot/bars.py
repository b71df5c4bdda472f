"""Figures of bars: final weights by kind, and the test phase's proportion
correct."""

from __future__ import annotations

import math
from collections.abc import Sequence

import numpy as np

from ..evaluate import KINDS
from ..study.summary import mean_se
from .layout import (_cell_label, _check_options, _figure, _finish, _floor_below_zero, _groups,
                     _n_caption, panels)
from .style import HATCHES, LABELS, PALETTE, _colour, _mark, _pyplot, _styled


@_styled
def final_weights(tables, by: Sequence[str], *, y_scale: str = "condition",
                  columns: int | None = None, width: float | None = None, condition=None):
    """The final weight of words, part-words and nonwords: per run the mean
    over the kind's units, then mean ± SE across subjects; one panel per
    condition, a group of bars per grid cell."""
    _check_options(y_scale, columns)
    per_run = tables.items.groupby(["run", "kind"], sort=False)["weight"].mean().reset_index()
    groups = _groups(panels(tables.runs, by), by, condition)
    ncols = columns or min(2, len(groups))
    nrows = math.ceil(len(groups) / ncols)
    fig, axes, rect = _figure(nrows, ncols, width, panel_ratio=0.62)
    kinds = [k for k in KINDS if (per_run["kind"] == k).any()]
    # One varied parameter names the axis and its ticks are its values.
    cells = [c for c in by if c != "condition"]
    bar_width = 0.8 / max(1, len(kinds))
    used, groups_of, handles, counts, titled = [], {}, {}, [], []
    for index, (name, group) in enumerate(groups):
        ax = axes[index // ncols][index % ncols]
        used.append(ax)
        groups_of[ax] = name
        positions = np.arange(len(group))
        n = 0
        for k, kind in enumerate(kinds):
            rows = per_run[per_run["kind"] == kind]
            stats = []
            for _, _, ids in group:
                chosen = rows[rows["run"].isin(ids)]["weight"]
                n = max(n, int(chosen.notna().sum()))
                stats.append(mean_se(chosen))
            means = [m for m, _ in stats]
            at = positions + (k - (len(kinds) - 1) / 2) * bar_width
            colour = _colour(kind, k)
            bars = ax.bar(at, means, bar_width * 0.92, color=colour, alpha=0.85,
                          edgecolor=colour, linewidth=0.8, hatch=HATCHES.get(kind, ""),
                          label=LABELS.get(kind, kind), zorder=2)
            for bar in bars:
                bar.set_gid(f"bar:{kind}")
            marker, _, size, filled = _mark(kind, k)
            ax.errorbar(at, means, yerr=[s for _, s in stats], fmt=marker, markersize=size,
                        color="black", markerfacecolor=colour if filled else "white",
                        markeredgecolor="black", markeredgewidth=0.7, elinewidth=0.8,
                        capsize=2.5, capthick=0.8, zorder=3)
            handles.setdefault(kind, bars)
        ax.axhline(0, color="black", linewidth=0.5, zorder=1)
        ax.set_xticks(positions)
        ax.set_xticklabels([_cell_label(values, cells) or str(name) for _, values, _ in group])
        ax.set_xlim(-0.6, len(group) - 0.4)
        ax.grid(True, axis="y", linewidth=0.3, alpha=0.6)
        counts.append(n)
        titled.append((ax, name, n))
    caption, each = _n_caption(counts or [0], "per bar")
    for ax, name, n in titled:
        ax.set_title((str(name) if name is not None else "") + (f" (n = {n})" if each else ""))
    return _finish(fig, axes, used, ("Final weights", f"mean ± SE across subjects; {caption}"),
                   list(handles.values()), [LABELS.get(k, k) for k in handles], rect,
                   cells[0] if len(cells) == 1 else None,
                   "final weight", y_scale, groups_of, _floor_below_zero)


@_styled
def test_phase(tables, by: Sequence[str], *, condition=None,
               width: float | None = None) -> "plt.Figure":
    """Each test's proportion correct (the mean choice probability), mean ±
    SE across subjects per panel (condition x cell), against chance (0.5);
    bars carry the ids "test:<test>"."""
    plt = _pyplot()
    scores = tables.runs[["run"]].merge(tables.test_scores, on="run")
    tests = list(dict.fromkeys(scores["test"]))
    shown = panels(tables.runs, by)
    if condition is not None:
        shown = [(values, ids) for values, ids in shown if values.get("condition") == condition]
    fig, ax = plt.subplots(figsize=(width or max(3.5, 0.9 * len(shown) + 1.5), 2.6))
    bar_width = 0.8 / max(1, len(tests))
    for k, test in enumerate(tests):
        rows = scores[scores["test"] == test]
        stats = [mean_se(rows[rows["run"].isin(ids)]["proportion_correct"]) for _, ids in shown]
        bars = ax.bar(np.arange(len(shown)) + (k - (len(tests) - 1) / 2) * bar_width,
                      [m for m, _ in stats], bar_width, yerr=[e for _, e in stats],
                      label=test, capsize=2, color=PALETTE[k % len(PALETTE)])
        for bar in bars:
            bar.set_gid(f"test:{test}")
    ax.axhline(0.5, color="black", linewidth=0.6, linestyle=":")
    ax.set_xticks(np.arange(len(shown)))
    ax.set_xticklabels(["\n".join(str(v) if c == "condition" else f"{c} {v}"
                                  for c, v in values.items()) for values, _ in shown])
    ax.set_ylim(0, 1)
    ax.set_ylabel("proportion correct")
    ax.legend()
    ax.set_title("Test phase (mean ± SE across subjects; chance 0.5)")
    fig.tight_layout()
    return fig
