"""The battery of classic experiments: every experiment runs with a few
subjects and reports each human result beside the model's; the command
writes the report."""

import math
import subprocess
import sys

import pandas as pd
import pytest

from unitlearn import experiments

VERDICTS = {"same direction", "opposite", "no reliable effect"}


@pytest.fixture(scope="module")
def report(tmp_path_factory):
    out = tmp_path_factory.mktemp("battery")
    done = subprocess.run([sys.executable, "-m", "unitlearn", "experiments", "--out", str(out),
                           "--subjects", "3", "--jobs", "4"], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    return out, done.stdout


def test_every_experiment_of_the_battery_is_reported(report):
    out, printed = report
    table = pd.read_csv(out / "report.csv")
    assert set(table["experiment"]) == set(experiments.names())
    assert len(experiments.names()) == 8
    assert set(table["verdict"]) <= VERDICTS
    assert (table["runs"] > 0).all()
    for name in experiments.names():
        human = experiments.load(name).human
        rows = table[table["experiment"] == name]
        assert rows["claim"].tolist() == [h["claim"] for h in human]
        assert (out / "studies" / name / "test_scores.csv").exists()
    markdown = (out / "report.md").read_text()
    for name in experiments.names():
        assert f"| {name} |" in markdown and f"| {name} |" in printed
    assert (out / "report.png").stat().st_size > 0 and (out / "report.svg").exists()


def test_human_figures_are_those_of_the_sources():
    # The published figures, as the battery quotes them.
    rows = {(n, h["claim"]): h for n in experiments.names() for h in experiments.load(n).human}
    values = {(n, h.get("value"), h.get("word"), h.get("foil")) for (n, _), h in rows.items()
              if "value" in h or "word" in h}
    assert values == {("saffran1996-exp1", None, 7.97, 8.85),
                      ("saffran1996-exp2", None, 6.77, 7.60),
                      ("saffran1996-adults", 0.76, None, None),
                      ("saffran1996-adults", 0.65, None, None)}
    assert all(h["approximate"] for h in rows.values() if "value" in h or "word" in h)


def test_run_returns_model_against_human_points_with_parameters():
    points = experiments.run("saffran1996-exp2", subjects=4, params={"decay": 0.04})
    assert points.columns.tolist()[:8] == ["experiment", "claim", "measure", "human",
                                           "approximate", "n", "source", "model"]
    row = points.iloc[0]
    assert row["runs"] == 4 and row["human"] == "words 6.77 vs foils 7.6"
    assert not math.isnan(row["mean"])


def test_verdicts():
    assert experiments.compare.verdict(0.2, 0.01, "positive") == "same direction"
    assert experiments.compare.verdict(-0.2, 0.01, "positive") == "opposite"
    assert experiments.compare.verdict(-0.2, 0.01, "negative") == "same direction"
    assert experiments.compare.verdict(0.2, 0.2, "positive") == "no reliable effect"
    assert experiments.compare.verdict(0.2, float("nan"), "positive") == "no reliable effect"


def test_an_unknown_experiment_is_refused_naming_the_battery(tmp_path):
    done = subprocess.run([sys.executable, "-m", "unitlearn", "experiments", "nosuch",
                           "--out", str(tmp_path)], capture_output=True, text=True)
    assert done.returncode == 2
    assert "no experiment 'nosuch'" in done.stderr and "saffran1996-exp1" in done.stderr


def test_the_readme_shows_every_experiment_of_the_battery():
    from conftest import ROOT

    readme = (ROOT / "README.md").read_text()
    section = readme[readme.index("\n### The battery\n"):readme.index("\n## Mended faults\n")]
    for name in experiments.names():
        for h in experiments.load(name).human:
            assert f"| {name} | {h['claim']} |" in section


def test_the_choice_rule_may_be_set_for_a_run():
    kept = {}
    parse = experiments.run("saffran1996-adults", subjects=3, rule="parse", keep=kept)
    study = kept["saffran1996-adults"]
    assert (study.test_rule, study.test_tau) == ("parse", None)
    # Parse familiarities are 1 / pieces: a word read whole against a
    # nonword read item by item gives at most 0.75.
    assert (study.tables.trials["p"] <= 0.75).all()
    experiments.run("saffran1996-adults", subjects=3, tau=2.0, keep=kept)
    assert (kept["saffran1996-adults"].test_rule, kept["saffran1996-adults"].test_tau) == \
        ("softmax", 2.0)
    assert len(parse) == 3
