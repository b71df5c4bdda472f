"""The figures' look: colours, markers, hatches and print sizes, and pyplot
loaded on first use."""

from __future__ import annotations

import sys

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


def _pyplot():
    """pyplot, loaded on first use (a study that draws nothing never loads
    matplotlib)."""
    try:
        import matplotlib
    except ImportError as error:
        from .._needs import explain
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


def _mark(key: str, index: int):
    return MARKS.get(key, _OTHER_MARKS[index % len(_OTHER_MARKS)])


def _colour(key: str, index: int) -> str:
    return COLOURS.get(key, PALETTE[index % len(PALETTE)])
