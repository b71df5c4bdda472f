"""Figures of lines by tenth of the stream: learning curves by kind and
segmentation F-scores."""

from __future__ import annotations

from collections.abc import Sequence

import numpy as np
import pandas as pd

from ..evaluate import KINDS
from ..study.summary import mean_se
from .layout import (_check_options, _figure, _finish, _floor_below_zero, _groups, _n_caption,
                     _place, _title, panels)
from .style import LABELS, _colour, _mark, _styled


def kind_curves(curves: pd.DataFrame) -> pd.DataFrame:
    """Each run's learning curve of each kind: the mean over the kind's
    targets of their values, per tenth (columns run, kind, tenth, value)."""
    return (curves.groupby(["run", "kind", "tenth"], sort=True)["value"].mean()
            .reset_index())


def _line(ax, x, mean, se, gid: str, key: str, index: int = 0):
    marker, style, size, filled = _mark(key, index)
    colour = _colour(key, index)
    (line,) = ax.plot(x, mean, color=colour, label=LABELS.get(key, key.replace("_", " ")),
                      linestyle=style, marker=marker, markersize=size,
                      markerfacecolor=colour if filled else "white", markeredgewidth=0.9,
                      zorder=3 + index)
    line.set_gid(f"curve:{gid}:{key}")
    band = ax.fill_between(x, np.asarray(mean) - se, np.asarray(mean) + se,
                           color=colour, alpha=0.18, linewidth=0, zorder=1)
    band.set_gid(f"band:{gid}:{key}")
    return line


def _by_tenth(table: pd.DataFrame, run_ids: list[int], column: str):
    rows = table[table["run"].isin(run_ids)]
    tenths, means, ses = [], [], []
    for tenth, group in rows.groupby("tenth", sort=True):
        m, s = mean_se(group[column])
        tenths.append(tenth)
        means.append(m)
        ses.append(s)
    return np.array(tenths), np.array(means), np.array(ses)


def _tenth_panels(tables, by, ylabel, title, keys, series, *, y_scale, columns, width,
                  condition, y_floor):
    """A grid of panels with one line per key: `series(key, run_ids)` gives
    (tenths, means, SEs, subjects), or None when the key has no rows."""
    _check_options(y_scale, columns)
    groups = _groups(panels(tables.runs, by), by, condition)
    places, nrows, ncols = _place(groups, columns)
    fig, axes, rect = _figure(nrows, ncols, width)
    flat = [(name, p) for name, group in groups for p in group]
    used, groups_of, handles, counts = [], {}, {}, []
    titled = []
    for (row, col), (name, (number, values, ids)) in zip(places, flat):
        ax = axes[row][col]
        used.append(ax)
        groups_of[ax] = name
        n = 0
        for index, key in enumerate(keys):
            drawn = series(key, ids)
            if drawn is None:
                continue
            x, m, s, subjects = drawn
            n = max(n, subjects)
            handles.setdefault(key, _line(ax, x, m, s, str(number), key, index))
        counts.append(n)
        titled.append((ax, values, n))
        ax.set_xticks([1, 4, 7, 10])
        ax.set_xlim(0.5, 10.5)
        ax.grid(True, axis="y", linewidth=0.3, alpha=0.6)
    caption, each = _n_caption(counts or [0], "per panel")
    for ax, values, n in titled:
        ax.set_title(_title(values) + (f" (n = {n})" if each else ""))
    return _finish(fig, axes, used, (title, f"mean ± SE across subjects; {caption}"),
                   list(handles.values()), [h.get_label() for h in handles.values()], rect,
                   "tenth of the stream", ylabel, y_scale, groups_of, y_floor)


@_styled
def learning_curves(tables, by: Sequence[str], *, y_scale: str = "condition",
                    columns: int | None = None, width: float | None = None,
                    condition=None):
    """The mean curve value of words, part-words and nonwords by tenth."""
    by_kind = kind_curves(tables.curves)

    def series(kind, ids):
        rows = by_kind[(by_kind["kind"] == kind) & by_kind["run"].isin(ids)]
        if rows.empty:
            return None
        return (*_by_tenth(rows, ids, "value"), rows["run"].nunique())

    return _tenth_panels(tables, by, "mean weight\n(1 or less counts as 0)", "Learning curves",
                         KINDS, series, y_scale=y_scale, columns=columns, width=width,
                         condition=condition, y_floor=_floor_below_zero)


@_styled
def segmentation_curves(tables, by: Sequence[str],
                        metrics: Sequence[str] = ("token_fscore", "type_fscore",
                                                  "boundary_all_fscore",
                                                  "boundary_noedge_fscore"), *,
                        y_scale: str = "condition", columns: int | None = None,
                        width: float | None = None, condition=None):
    """Token, type and boundary F-scores of the segmentation by tenth (under
    "shared" from 0 to 1)."""
    table = tables.segmentation

    def series(metric, ids):
        rows = table[table["run"].isin(ids)]
        if rows.empty or metric not in rows:
            return None
        return (*_by_tenth(rows, ids, metric), rows["run"].nunique())

    fig = _tenth_panels(tables, by, "F-score", "Segmentation by tenth", list(metrics), series,
                        y_scale=y_scale, columns=columns, width=width, condition=condition,
                        y_floor=_floor_below_zero)
    if y_scale == "shared":
        for ax in fig.axes:
            ax.set_ylim(_floor_below_zero(1.0), 1.0)
    return fig
