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

The parts: `style` (colours, markers, print sizes), `layout` (panels and
their places, titles, shared y-scales), `curves` (the figures of lines by
tenth), `bars` (final weights, the test phase), `writing` (files).
"""

from __future__ import annotations

from ..study.summary import mean_se  # one home for the statistic; kept importable here
from .bars import final_weights, test_phase
from .curves import kind_curves, learning_curves, segmentation_curves
from .layout import Y_SCALES, panels
from .style import COLOURS, HATCHES, LABELS, MARKS, PALETTE, STYLE
from .writing import FORMATS, LAYOUTS, save, study_figures

__all__ = ["COLOURS", "FORMATS", "HATCHES", "LABELS", "LAYOUTS", "MARKS", "PALETTE", "STYLE",
           "Y_SCALES", "final_weights", "kind_curves", "learning_curves", "mean_se", "panels",
           "save", "segmentation_curves", "study_figures", "test_phase"]
