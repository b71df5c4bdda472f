"""Figures: one curve per kind and panel, each the mean across subjects with
its standard error, written as SVG, PDF and PNG; the options for a paper."""

import re
import struct
import subprocess
import sys

import numpy as np
import pandas as pd
import pytest

from unitlearn import evaluate, plot
from unitlearn.study import StudyTables
from conftest import ROOT

# Two conditions x two decays x two subjects; run r's curve of a target of
# kind k is r + offset[k] + tenth / 10, so every mean is known.
OFFSET = {"word": 10.0, "part-word": 5.0, "nonword": 0.0}
TARGETS = {"word": ["a/b/", "c/d/"], "part-word": ["b/c/"], "nonword": ["a/d/"]}


def tables():
    runs = pd.DataFrame({
        "run": range(1, 9),
        "condition": ["continuous"] * 4 + ["records"] * 4,
        "decay": [0.01, 0.01, 0.02, 0.02] * 2,
        "subject": [1, 2] * 4,
    })
    curves = pd.DataFrame([
        (run, target, kind, tenth, run + OFFSET[kind] + tenth / 10 + (0.5 if target == "c/d/" else 0))
        for run in range(1, 9) for kind, targets in TARGETS.items() for target in targets
        for tenth in range(1, 11)], columns=["run", "target", "kind", "tenth", "value"])
    items = pd.DataFrame([(run, kind, target, 1, float(run) + OFFSET[kind])
                          for run in range(1, 9) for kind, targets in TARGETS.items()
                          for target in targets],
                         columns=["run", "kind", "unit", "rank", "weight"])
    segmentation = pd.DataFrame([(run, tenth, *([tenth / 10 * run / 8] * 12))
                                 for run in range(1, 9) for tenth in range(1, 11)],
                                columns=["run", "tenth", *evaluate.SEGMENTATION_METRICS])
    empty = pd.DataFrame()
    return StudyTables(runs=runs, lexicons=empty, curves=curves, items=items,
                       scores=empty, segmentation=segmentation)


BY = ["condition", "decay"]


def test_panels_follow_the_runs_order():
    shown = plot.panels(tables().runs, BY)
    assert [(p["condition"], p["decay"]) for p, _ in shown] == [
        ("continuous", 0.01), ("continuous", 0.02), ("records", 0.01), ("records", 0.02)]
    assert [ids for _, ids in shown] == [[1, 2], [3, 4], [5, 6], [7, 8]]


def test_learning_curves_are_means_with_standard_errors():
    fig = plot.learning_curves(tables(), BY)
    lines = {line.get_gid(): line for ax in fig.axes for line in ax.get_lines()}
    assert sorted(lines) == sorted(f"curve:{p}:{k}" for p in range(4) for k in OFFSET)
    tenths = np.arange(1, 11)
    # panel 2: runs 5 and 6; the words' mean adds half of c/d/'s 0.5
    word = lines["curve:2:word"]
    assert word.get_xdata().tolist() == tenths.tolist()
    assert np.allclose(word.get_ydata(), 5.5 + 10 + tenths / 10 + 0.25)
    assert np.allclose(lines["curve:2:nonword"].get_ydata(), 5.5 + tenths / 10)
    # the band is mean ± SE: two subjects one apart give SE 0.5
    bands = {c.get_gid(): c for ax in fig.axes for c in ax.collections}
    lower_upper = bands["band:2:part-word"].get_paths()[0].vertices[:, 1]
    assert np.isclose(lower_upper.min(), 5.5 + 5 + 0.1 - 0.5)
    assert np.isclose(lower_upper.max(), 5.5 + 5 + 1.0 + 0.5)


def png_size(path):
    return struct.unpack(">II", path.read_bytes()[16:24])


def test_the_figure_is_written_as_svg_pdf_and_png_at_300_dpi(tmp_path):
    fig = plot.learning_curves(tables(), BY)
    inches = fig.get_size_inches()
    paths = plot.save(fig, tmp_path / "curves")
    assert [p.name for p in paths] == ["curves.svg", "curves.pdf", "curves.png"]
    svg = paths[0].read_text()
    ids = re.findall(r'<g id="(curve:[^"]+)"', svg)
    assert sorted(ids) == sorted(f"curve:{p}:{k}" for p in range(4) for k in OFFSET)
    assert paths[1].read_bytes().startswith(b"%PDF")
    assert paths[2].read_bytes().startswith(b"\x89PNG")
    assert png_size(paths[2]) == tuple(round(300 * i) for i in inches)
    # the same figure gives the same vector bytes
    again = plot.save(plot.learning_curves(tables(), BY), tmp_path / "again")
    assert again[0].read_bytes() == paths[0].read_bytes()
    assert again[1].read_bytes() == paths[1].read_bytes()
    only = plot.save(plot.learning_curves(tables(), BY), tmp_path / "one", formats=["png"], dpi=72)
    assert [p.name for p in only] == ["one.png"]
    assert png_size(only[0]) == tuple(round(72 * i) for i in inches)


def test_segmentation_and_weight_figures(tmp_path):
    fig = plot.segmentation_curves(tables(), BY)
    lines = {line.get_gid(): line for ax in fig.axes for line in ax.get_lines()}
    assert sorted(lines) == sorted(f"curve:{p}:{m}" for p in range(4)
                                   for m in ("token_fscore", "type_fscore",
                                             "boundary_all_fscore", "boundary_noedge_fscore"))
    # panel 3: runs 7 and 8
    assert np.allclose(lines["curve:3:boundary_noedge_fscore"].get_ydata(),
                       np.arange(1, 11) / 10 * 7.5 / 8)
    written = plot.study_figures(tables(), BY, tmp_path)
    assert sorted(p.name for p in written) == sorted(
        f"{n}.{e}" for n in ("curves", "weights", "segmentation") for e in ("svg", "pdf", "png"))


def test_final_weights_one_panel_per_condition_a_bar_per_kind_and_cell():
    fig = plot.final_weights(tables(), BY)
    assert [ax.get_title() for ax in fig.axes] == ["continuous", "records"]
    heights = {}
    for number, ax in enumerate(fig.axes):
        for bar in ax.patches:
            if (bar.get_gid() or "").startswith("bar:"):
                heights[(number, bar.get_gid(), round(bar.get_x() + bar.get_width() / 2))] = \
                    bar.get_height()
    # continuous, decay 0.02: runs 3 and 4; records, decay 0.02: runs 7 and 8
    assert heights[(0, "bar:word", 1)] == pytest.approx(3.5 + 10)
    assert heights[(1, "bar:nonword", 1)] == pytest.approx(7.5)
    assert [t.get_text() for t in fig.axes[0].get_xticklabels()] == ["0.01", "0.02"]
    assert fig.axes[0].get_xlabel() == "decay"


def test_bars_and_error_bars_at_0_stay_visible():
    t = tables()
    t.items.loc[t.items["kind"] == "nonword", "weight"] = 0.0
    fig = plot.final_weights(t, BY)
    for ax in fig.axes:
        # the axis starts below 0, and each bar's mean has a marker, 0 too
        assert ax.get_ylim()[0] < 0
        at_zero = [line for line in ax.get_lines() if line.get_marker() == "^"]
        assert at_zero and all(np.allclose(np.asarray(line.get_ydata(), float), 0) for line in at_zero)


def kind_styles(fig):
    return {line.get_gid().split(":")[2]: (line.get_color(), line.get_marker(),
                                           line.get_linestyle())
            for line in fig.axes[0].get_lines()}


def test_each_kind_has_its_own_colour_marker_and_line_style():
    for fig, lines in ((plot.learning_curves(tables(), BY), 3),
                       (plot.segmentation_curves(tables(), BY), 4)):
        styles = kind_styles(fig)
        assert len(styles) == lines
        for part in range(3):
            assert len({style[part] for style in styles.values()}) == lines
        assert {style[0].upper() for style in styles.values()} <= set(plot.PALETTE)
        # one legend for the figure, naming each kind
        [legend] = fig.legends
        assert len(legend.get_texts()) == lines


def ylims(fig):
    return [tuple(round(v, 6) for v in ax.get_ylim()) for ax in fig.axes]


def test_y_scales_per_condition_shared_or_per_panel():
    # runs 5 to 8 (records) have the larger values
    by_condition = ylims(plot.learning_curves(tables(), BY))
    assert by_condition[0] == by_condition[1] and by_condition[2] == by_condition[3]
    assert by_condition[0] != by_condition[2]
    assert len(set(ylims(plot.learning_curves(tables(), BY, y_scale="shared")))) == 1
    assert len(set(ylims(plot.learning_curves(tables(), BY, y_scale="panel")))) == 4
    assert set(ylims(plot.segmentation_curves(tables(), BY, y_scale="shared"))) == {(-0.04, 1.0)}
    with pytest.raises(ValueError):
        plot.learning_curves(tables(), BY, y_scale="log")


def places(fig):
    return [(ax.get_subplotspec().rowspan.start, ax.get_subplotspec().colspan.start)
            for ax in fig.axes]


def test_columns_wrap_each_condition_and_width_sets_the_size():
    assert places(plot.learning_curves(tables(), BY)) == [(0, 0), (0, 1), (1, 0), (1, 1)]
    assert places(plot.learning_curves(tables(), BY, columns=1)) == [(0, 0), (1, 0), (2, 0), (3, 0)]
    # a condition of five cells wraps after four and the next starts a row
    runs = pd.DataFrame({"run": range(1, 7), "condition": ["a"] * 5 + ["b"],
                         "decay": [0.01, 0.02, 0.03, 0.04, 0.05, 0.01], "subject": 1})
    curves = pd.DataFrame([(r, "a/b/", "word", t, float(r)) for r in range(1, 7)
                           for t in range(1, 11)], columns=["run", "target", "kind", "tenth", "value"])
    wide = StudyTables(runs=runs, lexicons=pd.DataFrame(), curves=curves, items=pd.DataFrame(),
                       scores=pd.DataFrame(), segmentation=pd.DataFrame())
    fig = plot.learning_curves(wide, BY, width=3.5)
    assert places(fig) == [(0, 0), (0, 1), (0, 2), (0, 3), (1, 0), (2, 0)]
    assert fig.get_size_inches()[0] == 3.5
    # the bottom panel of each column is the one with the axis label
    assert [bool(ax.get_xlabel()) for ax in fig.axes] == [False, True, True, True, False, True]


def test_one_figure_per_condition(tmp_path):
    written = plot.study_figures(tables(), BY, tmp_path, layout="per-condition", formats=["svg"])
    assert sorted(p.name for p in written) == sorted(
        f"{n}-{c}.svg" for n in ("curves", "weights", "segmentation")
        for c in ("continuous", "records"))
    ids = re.findall(r'<g id="(curve:[^"]+)"', (tmp_path / "curves-records.svg").read_text())
    assert sorted(ids) == sorted(f"curve:{p}:{k}" for p in range(2) for k in OFFSET)
    fig = plot.learning_curves(tables(), BY, condition="records")
    assert [ax.get_title() for ax in fig.axes] == ["records, decay 0.01", "records, decay 0.02"]
    with pytest.raises(ValueError):
        plot.learning_curves(tables(), BY, condition="nowhere")


def test_n_in_the_caption_or_else_in_each_panel():
    fig = plot.learning_curves(tables(), BY)
    assert "n = 2 subjects per panel" in fig._suptitle.get_text()
    t = tables()
    t.curves = t.curves[t.curves["run"] != 8]
    fig = plot.learning_curves(t, BY)
    assert "n per panel in its title" in fig._suptitle.get_text()
    assert [ax.get_title() for ax in fig.axes][2:] == ["records, decay 0.01 (n = 2)",
                                                       "records, decay 0.02 (n = 1)"]


def test_matplotlib_is_loaded_only_to_draw():
    code = ("import sys, unitlearn, unitlearn.plot, unitlearn.study, unitlearn.cli\n"
            "unitlearn.plot.mean_se(__import__('pandas').Series([1.0]))\n"
            "unitlearn.cli.main(['check', 'examples/language/prm98.tmp'])\n"
            "assert 'matplotlib' not in sys.modules, 'loaded'\n")
    subprocess.run([sys.executable, "-c", code], cwd=ROOT, check=True, capture_output=True)


def test_mean_se():
    assert plot.mean_se(pd.Series([1.0, 2.0, 3.0])) == pytest.approx((2.0, 1 / 3 ** 0.5))
    assert plot.mean_se(pd.Series([4.0])) == (4.0, 0.0)
    assert all(np.isnan(plot.mean_se(pd.Series([], dtype=float))))


def test_every_name_of_the_figures_is_importable_from_plot():
    # plot is a package of modules by kind of figure: the names it had as
    # one module are still taken from it.
    from unitlearn.plot import (COLOURS, FORMATS, HATCHES, LABELS, LAYOUTS, MARKS, PALETTE,
                                STYLE, Y_SCALES, bars, curves, final_weights, kind_curves,
                                layout, learning_curves, mean_se, panels, save,
                                segmentation_curves, study_figures, style, test_phase, writing)
    from unitlearn.study.summary import mean_se as the_statistic
    assert mean_se is the_statistic
    assert (final_weights, test_phase) == (bars.final_weights, bars.test_phase)
    assert (kind_curves, learning_curves, segmentation_curves) == (
        curves.kind_curves, curves.learning_curves, curves.segmentation_curves)
    assert (panels, Y_SCALES) == (layout.panels, ("condition", "shared", "panel"))
    assert (save, study_figures, FORMATS, LAYOUTS) == (
        writing.save, writing.study_figures, ("svg", "pdf", "png"), ("grid", "per-condition"))
    assert (COLOURS, HATCHES, LABELS, MARKS, PALETTE, STYLE) == (
        style.COLOURS, style.HATCHES, style.LABELS, style.MARKS, style.PALETTE, style.STYLE)
