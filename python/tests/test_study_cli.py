"""`python3 -m unitlearn study` on the bundled study, end to end: the tables,
the manifest and the figures are written, and the printed summary holds the
numbers computed from the saved tables."""

import json
import re
import subprocess
import sys
from pathlib import Path

import pandas as pd
import pytest

ROOT = Path(__file__).resolve().parents[2]
STUDY = ROOT / "examples" / "study" / "four_words.toml"
SCORES = ["words_in_top_k", "word_minus_part_word", "lexicon_f", "token_fscore", "type_fscore",
          "boundary_all_fscore", "boundary_noedge_fscore"]


@pytest.fixture(scope="module")
def done(tmp_path_factory):
    out = tmp_path_factory.mktemp("study")
    finished = subprocess.run([sys.executable, "-m", "unitlearn", "study", str(STUDY),
                               "--out", str(out)], capture_output=True, text=True)
    assert finished.returncode == 0, finished.stderr
    return out, finished.stdout


def test_the_bundled_study_writes_its_tables_manifest_and_figures(done):
    out, _ = done
    for name in ("runs", "lexicons", "curves", "items", "scores", "segmentation", "summary"):
        assert (out / f"{name}.csv").stat().st_size > 0
    for name in ("curves", "weights", "segmentation"):
        assert (out / f"{name}.svg").read_text().startswith("<?xml")
        assert (out / f"{name}.png").read_bytes().startswith(b"\x89PNG")
    manifest = json.loads((out / "study.json").read_text())
    assert manifest["runs"] == 180 and manifest["subjects"] == 30
    assert manifest["grid"] == {"decay": [0.01, 0.02, 0.04]}
    runs = pd.read_csv(out / "runs.csv")
    assert len(runs) == 180 and (runs["status"] == 0).all()
    # curves.svg: one curve per kind in each of the 2 x 3 panels
    ids = re.findall(r'<g id="curve:(\d+):([a-z-]+)"', (out / "curves.svg").read_text())
    assert sorted(ids) == sorted((str(p), k) for p in range(6)
                                 for k in ("word", "part-word", "nonword"))


def test_the_summary_holds_the_numbers_of_the_saved_tables(done):
    out, stdout = done
    runs = pd.read_csv(out / "runs.csv")
    scores = runs.merge(pd.read_csv(out / "scores.csv"), on="run")
    lines = stdout.splitlines()
    assert lines[0].startswith("four-words: 180 runs on all thread(s)")
    assert lines[1].split() == ["condition", "decay", "runs", "words", "in", "top", "4",
                                "word", "-", "part-word", "lexicon", "F", "token", "F", "type",
                                "F", "boundary", "F", "all", "boundary", "F", "noedge"]
    rows = lines[3:]
    assert len(rows) == 6
    for row, ((condition, decay), group) in zip(rows, scores.groupby(["condition", "decay"],
                                                                     sort=False)):
        cells = row.split()
        assert cells[:3] == [condition, f"{decay}", "30"]
        shown = [(float(cells[i]), float(cells[i + 2])) for i in range(3, len(cells), 3)]
        assert len(shown) == len(SCORES)
        for (mean, se), column in zip(shown, SCORES):
            values = group[column]
            assert mean == pytest.approx(values.mean(), abs=5e-4)
            assert se == pytest.approx(values.std(ddof=1) / len(values) ** 0.5, abs=5e-4)


def test_a_study_file_with_a_slip_is_refused(tmp_path):
    bad = tmp_path / "bad.toml"
    bad.write_text(STUDY.read_text().replace("[grid]", "[grid]\nspeed = [1]"))
    finished = subprocess.run([sys.executable, "-m", "unitlearn", "study", str(bad),
                               "--out", str(tmp_path / "out")], capture_output=True, text=True)
    assert finished.returncode == 2
    assert "grid: 'speed' is no parameter" in finished.stderr
    assert not (tmp_path / "out").exists()


def test_without_figures_matplotlib_is_not_imported_and_plot_draws_them_later(tmp_path):
    out = tmp_path / "out"
    code = ("import sys\nfrom unitlearn.cli import main\n"
            f"status = main(['study', {str(STUDY)!r}, '--out', {str(out)!r}, '--no-figures'])\n"
            "assert status == 0, status\n"
            "print('matplotlib' in sys.modules)\n")
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines()[-1] == "False"
    assert not list(out.glob("*.svg"))
    assert set(json.loads((out / "study.json").read_text())["files"]) == {"summary.csv"}

    drawn = subprocess.run([sys.executable, "-m", "unitlearn", "plot", str(out)],
                           capture_output=True, text=True)
    assert drawn.returncode == 0, drawn.stderr
    assert (out / "curves.svg").read_text().startswith("<?xml")
    listed = json.loads((out / "study.json").read_text())["files"]
    assert {"curves.svg", "curves.png", "weights.svg", "segmentation.png"} <= set(listed)
    from unitlearn.study import Study
    Study.load(out)  # every file listed matches
