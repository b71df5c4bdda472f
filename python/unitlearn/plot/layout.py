"""The panels of a figure: which runs each holds, where it goes, its titles
and captions, and the y-scales shared among panels."""

from __future__ import annotations

import math
from collections.abc import Sequence

import pandas as pd

from .style import _pyplot

Y_SCALES = ("condition", "shared", "panel")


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


def _floor_below_zero(high: float) -> float:
    # A little below 0, so that a line or a bar at 0 is not under the axis.
    return -0.04 * (high if high > 0 else 1.0)
