"""Figures of a study, drawn for a paper: learning curves by kind, final
weights by kind and segmentation F-scores by tenth, each the mean across
subjects with one standard error.

Every figure function takes the study's tables (see `unitlearn.study`) and
`by`, the columns of the runs table that make a panel (the condition, then
the varied parameters), and returns a matplotlib Figure; `save` writes it as
SVG, PDF and PNG (300 dpi).  Keyword options, the same for each:

- `y_scale`: "condition" (the default: the panels of one condition share a
  y-scale, so its grid cells compare at a glance and a condition of small
  values is not a flat line), "shared" (one scale for every panel) or
  "panel" (each its own).
- `columns`: panels per row (default: the condition's cells, at most 4); a
  condition always starts a new row and wraps onto more.
- `width`: the figure's width in inches (default 7, a page's width; 3.5
  fits one column of a two-column paper).
- `condition`: draw only this condition's panels (`study_figures(...,
  layout="per-condition")` writes one figure per condition this way).

Lines differ in colour (a palette that colour-blind readers tell apart),
marker and line style, so overlapping lines stay visible; bars carry their
kind's hatch and a marker at their top, and the axis starts below 0, so a
bar or an error bar at 0 still shows.  The number of subjects n is in the
figure's title when every panel has the same, else in each panel's title.

The lines carry ids in the SVG: "curve:<panel>:<kind>" for a line,
"band:<panel>:<kind>" for its error band, panels numbered from 0 in the runs
table's order; each bar "bar:<kind>".  Matplotlib is imported only when a
figure is drawn, on its Agg backend unless pyplot is already in use.
"""

from __future__ import annotations

import math
import sys
from collections.abc import Sequence
from pathlib import Path

import numpy as np
import pandas as pd

from .study.summary import mean_se  # one home for the statistic; kept importable here

from .evaluate import KINDS

# The colour-blind-safe palette of Okabe and Ito (2008), in its usual order.
PALETTE = ("#0072B2", "#D55E00", "#009E73", "#CC79A7", "#E69F00", "#56B4E9", "#000000")
COLOURS = {"word": "#0072B2", "part-word": "#D55E00", "nonword": "#000000",
           "token_fscore": "#009E73", "type_fscore": "#CC79A7",
           "boundary_all_fscore": "#56B4E9", "boundary_noedge_fscore": "#E69F00"}
LABELS = {"word": "words", "part-word": "part-words", "nonword": "nonwords",
          "token_fscore": "token F", "type_fscore": "type F",
          "boundary_all_fscore": "boundary F (all)",
          "boundary_noedge_fscore": "boundary F (no edge)"}
# Marker, line style, marker size and whether the marker is filled: open
# squares around small filled triangles stay visible where two lines meet.
MARKS = {"word": ("o", "-", 3.5, True), "part-word": ("s", "--", 5.0, False),
         "nonword": ("^", ":", 3.0, True), "token_fscore": ("o", "-", 3.5, True),
         "type_fscore": ("s", "--", 5.0, False), "boundary_all_fscore": ("D", ":", 3.5, False),
         "boundary_noedge_fscore": ("^", "-.", 3.5, True)}
HATCHES = {"word": "", "part-word": "////", "nonword": "...."}
_OTHER_MARKS = (("D", "-", 3.5, True), ("v", "--", 4.0, False), ("P", ":", 4.0, True))

# Sizes for print: text of 7 to 8 points at the figure's own size.
STYLE = {"font.size": 8, "axes.titlesize": 8, "axes.labelsize": 8, "xtick.labelsize": 7,
         "ytick.labelsize": 7, "legend.fontsize": 7, "axes.linewidth": 0.6,
         "xtick.major.width": 0.6, "ytick.major.width": 0.6, "lines.linewidth": 1.2,
         "axes.spines.top": False, "axes.spines.right": False, "hatch.linewidth": 0.6,
         "svg.hashsalt": "unitlearn"}
Y_SCALES = ("condition", "shared", "panel")
LAYOUTS = ("grid", "per-condition")
FORMATS = ("svg", "pdf", "png")


def _pyplot():
    """pyplot, loaded on first use (a study that draws nothing never loads
    matplotlib)."""
    try:
        import matplotlib
    except ImportError as error:
        from ._needs import explain
        raise ImportError(explain(error)) from None
    if "matplotlib.pyplot" not in sys.modules:
        matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    return plt


def _styled(draw):
    """Runs a figure function under STYLE (sizes for print)."""
    import functools

    @functools.wraps(draw)
    def styled(*args, **kwargs):
        with _pyplot().rc_context(STYLE):
            return draw(*args, **kwargs)
    return styled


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


def kind_curves(curves: pd.DataFrame) -> pd.DataFrame:
    """Each run's learning curve of each kind: the mean over the kind's
    targets of their values, per tenth (columns run, kind, tenth, value)."""
    return (curves.groupby(["run", "kind", "tenth"], sort=True)["value"].mean()
            .reset_index())


# --- Layout -------------------------------------------------------------------

def _check_options(y_scale: str, columns: int | None) -> None:
    if y_scale not in Y_SCALES:
        raise ValueError(f"y_scale must be one of {', '.join(Y_SCALES)}, not {y_scale!r}")
    if columns is not None and columns < 1:
        raise ValueError(f"columns must be 1 or more, not {columns}")


def _groups(shown, by, condition):
    """The panels by condition, in order: [(condition, [(number, values, ids)])]."""
    groups: dict = {}
    for number, (values, ids) in enumerate(p for p in shown
                                           if condition is None or p[0].get("condition") == condition):
        groups.setdefault(values.get("condition"), []).append((number, values, ids))
    if condition is not None and not groups:
        raise ValueError(f"no condition named {condition!r}")
    return list(groups.items())


def _place(groups, columns):
    """Each panel's (row, column): a condition starts a row and wraps after
    `columns` panels; returns the places, rows and columns."""
    ncols = columns or min(4, max(len(g) for _, g in groups))
    places, row = [], 0
    for _, group in groups:
        for k in range(len(group)):
            places.append((row + k // ncols, k % ncols))
        row += math.ceil(len(group) / ncols)
    return places, row, ncols


def _title(values: dict, with_condition: bool = True) -> str:
    return ", ".join(str(v) if c == "condition" else f"{c} {v}"
                     for c, v in values.items() if with_condition or c != "condition")


def _cell_label(values: dict, cells: list) -> str:
    if len(cells) == 1:
        return str(values[cells[0]])
    return "\n".join(f"{c} {values[c]}" for c in cells)


def _n_caption(counts: list[int], what: str) -> tuple[str, bool]:
    """The caption's n, and whether each panel must say its own."""
    if len(set(counts)) == 1:
        return f"n = {counts[0]} subjects {what}", False
    return f"n {what} in its title", True


def _figure(nrows, ncols, width, panel_ratio=0.78, top=0.68):
    """The figure and its axes; panels about 0.78 as high as wide, `top`
    inches kept for the title and the legend."""
    plt = _pyplot()
    width = 7.0 if width is None else float(width)
    panel_height = min(2.6, max(1.4, width / ncols * panel_ratio))
    height = nrows * panel_height + top
    fig, axes = plt.subplots(nrows, ncols, figsize=(width, height), squeeze=False)
    return fig, axes, (0.0, 0.0, 1.0, 1.0 - top / height)


def _finish(fig, axes, used, title, handles, labels, rect, xlabel, ylabel, y_scale, groups_of,
            y_floor=None):
    """Removes the unused axes, unifies the y-scales, labels the outer
    panels, lays out."""
    for ax in axes.flat:
        if ax not in used:
            fig.delaxes(ax)
    _unify_y(used, groups_of, y_scale, y_floor)
    places = {ax: (ax.get_subplotspec().rowspan.start, ax.get_subplotspec().colspan.start)
              for ax in used}
    for ax, (row, col) in places.items():
        if col == 0:
            ax.set_ylabel(ylabel)
        if xlabel and not any(c == col and r > row for r, c in places.values()):
            ax.set_xlabel(xlabel)
    width, height = fig.get_size_inches()
    fig.tight_layout(rect=rect, h_pad=0.8, w_pad=0.5)
    name, caption = title
    fig.suptitle(f"{name}\n{caption}", y=1 - 0.04 / height, va="top", fontsize=8,
                 linespacing=1.4)
    if handles:
        fig.legend(handles, labels, loc="upper center", ncol=len(handles), frameon=False,
                   bbox_to_anchor=(0.5, 1 - 0.36 / height), handlelength=2.6,
                   columnspacing=1.4)
    return fig


def _unify_y(used, groups_of, y_scale, floor):
    """Sets each group's panels to one y-range: all panels ("shared"), each
    condition's ("condition"), or none ("panel"); `floor` fixes the bottom."""
    if y_scale == "panel":
        sets = [[ax] for ax in used]
    elif y_scale == "shared":
        sets = [list(used)]
    else:
        by_group: dict = {}
        for ax in used:
            by_group.setdefault(groups_of[ax], []).append(ax)
        sets = list(by_group.values())
    for axes in sets:
        low = min(ax.get_ylim()[0] for ax in axes)
        high = max(ax.get_ylim()[1] for ax in axes)
        if floor is not None:
            low = floor(high)
        for ax in axes:
            ax.set_ylim(low, high)


def _mark(key: str, index: int):
    return MARKS.get(key, _OTHER_MARKS[index % len(_OTHER_MARKS)])


def _colour(key: str, index: int) -> str:
    return COLOURS.get(key, PALETTE[index % len(PALETTE)])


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


def _floor_below_zero(high: float) -> float:
    # A little below 0, so that a line or a bar at 0 is not under the axis.
    return -0.04 * (high if high > 0 else 1.0)


# --- Figures ------------------------------------------------------------------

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


# --- Writing ------------------------------------------------------------------

def save(fig, stem: str | Path, *, formats: Sequence[str] = FORMATS, dpi: int = 300) -> list[Path]:
    """Writes `fig` as stem.svg, stem.pdf and stem.png (at `dpi`), or the
    `formats` asked for, and closes it; the vector files hold no date and
    the same bytes for the same figure.  Each file is written under a
    temporary name and renamed: it is whole or absent."""
    import os

    plt = _pyplot()
    stem = Path(stem)
    paths = []
    try:
        for form in formats:
            if form not in FORMATS:
                raise ValueError(f"formats are {', '.join(FORMATS)}, not {form!r}")
            path = stem.with_suffix(f".{form}")
            temporary = path.with_name(f".{path.name}.{os.getpid()}.tmp")
            metadata = {"svg": {"Date": None}, "pdf": {"CreationDate": None}, "png": None}[form]
            try:
                # Ticks made while the file is written take the print sizes too.
                with plt.rc_context(STYLE):
                    fig.savefig(temporary, format=form, dpi=dpi if form == "png" else "figure",
                                metadata=metadata)
                os.replace(temporary, path)
            finally:
                temporary.unlink(missing_ok=True)
            paths.append(path)
    finally:
        plt.close(fig)
    return paths


def _file_name(name) -> str:
    return "".join(ch if ch.isalnum() or ch in "-_." else "_" for ch in str(name))


def study_figures(tables, by: Sequence[str], out_dir: str | Path, *, layout: str = "grid",
                  y_scale: str = "condition", columns: int | None = None,
                  width: float | None = None, formats: Sequence[str] = FORMATS,
                  dpi: int = 300) -> list[Path]:
    """Writes the curves, weights and segmentation figures (and the test
    phase's, when the study has one) into `out_dir`
    (each as SVG, PDF and PNG); returns their paths.  `layout` "grid" makes
    one figure of each with every condition; "per-condition" one of each per
    condition, named <figure>-<condition>."""
    if layout not in LAYOUTS:
        raise ValueError(f"layout must be one of {', '.join(LAYOUTS)}, not {layout!r}")
    out_dir = Path(out_dir)
    options = {"y_scale": y_scale, "columns": columns, "width": width}
    if layout == "grid" or "condition" not in by:
        conditions = [(None, "")]
    else:
        conditions = [(c, f"-{_file_name(c)}")
                      for c in dict.fromkeys(tables.runs["condition"])]
    drawers = [("curves", learning_curves), ("weights", final_weights)]
    if not tables.segmentation.empty:
        drawers.append(("segmentation", segmentation_curves))
    paths = []
    for condition, suffix in conditions:
        for name, draw in drawers:
            fig = draw(tables, by, condition=condition, **options)
            paths += save(fig, out_dir / f"{name}{suffix}", formats=formats, dpi=dpi)
    if not tables.test_scores.empty:
        for condition, suffix in conditions:
            fig = test_phase(tables, by, condition=condition, width=width)
            paths += save(fig, out_dir / f"test_phase{suffix}", formats=formats, dpi=dpi)
    return paths
