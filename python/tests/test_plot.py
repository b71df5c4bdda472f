"""Figures: one curve per kind and panel, each the mean across subjects with
its standard error, written as SVG and PNG."""

import re

import numpy as np
import pandas as pd
import pytest

from unitlearn import plot
from unitlearn.study import StudyTables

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
    segmentation = pd.DataFrame([(run, tenth, *([tenth / 10 * run / 8] * 9))
                                 for run in range(1, 9) for tenth in range(1, 11)],
                                columns=["run", "tenth", "token_precision", "token_recall",
                                         "token_f", "type_precision", "type_recall", "type_f",
                                         "boundary_precision", "boundary_recall", "boundary_f"])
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


def test_the_svg_holds_one_curve_per_kind_and_panel(tmp_path):
    paths = plot.save(plot.learning_curves(tables(), BY), tmp_path / "curves")
    assert [p.name for p in paths] == ["curves.svg", "curves.png"]
    svg = paths[0].read_text()
    ids = re.findall(r'<g id="(curve:[^"]+)"', svg)
    assert sorted(ids) == sorted(f"curve:{p}:{k}" for p in range(4) for k in OFFSET)
    assert paths[1].read_bytes().startswith(b"\x89PNG")
    # the same figure gives the same SVG bytes
    again = plot.save(plot.learning_curves(tables(), BY), tmp_path / "again")
    assert again[0].read_bytes() == paths[0].read_bytes()


def test_segmentation_and_weight_figures(tmp_path):
    fig = plot.segmentation_curves(tables(), BY)
    lines = {line.get_gid(): line for ax in fig.axes for line in ax.get_lines()}
    assert sorted(lines) == sorted(f"curve:{p}:{m}" for p in range(4)
                                   for m in ("token_f", "type_f", "boundary_f"))
    # panel 3: runs 7 and 8
    assert np.allclose(lines["curve:3:boundary_f"].get_ydata(),
                       np.arange(1, 11) / 10 * 7.5 / 8)
    fig = plot.final_weights(tables(), BY)
    bars = [p for p in fig.axes[0].patches if (p.get_gid() or "").startswith("bar:")]
    heights = {(b.get_gid(), round(b.get_x() + b.get_width() / 2)): b.get_height() for b in bars}
    assert heights[("bar:word", 1)] == pytest.approx(3.5 + 10)
    assert heights[("bar:nonword", 3)] == pytest.approx(7.5)
    written = plot.study_figures(tables(), BY, tmp_path)
    assert sorted(p.name for p in written) == sorted(
        f"{n}.{e}" for n in ("curves", "weights", "segmentation") for e in ("svg", "png"))


def test_mean_se():
    assert plot.mean_se(pd.Series([1.0, 2.0, 3.0])) == pytest.approx((2.0, 1 / 3 ** 0.5))
    assert plot.mean_se(pd.Series([4.0])) == (4.0, 0.0)
    assert all(np.isnan(plot.mean_se(pd.Series([], dtype=float))))
