"""Figures written to files: one figure in each format, and a study's set."""

from __future__ import annotations

from collections.abc import Sequence
from pathlib import Path

from .bars import final_weights, test_phase
from .curves import learning_curves, segmentation_curves
from .style import STYLE, _pyplot

LAYOUTS = ("grid", "per-condition")
FORMATS = ("svg", "pdf", "png")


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
