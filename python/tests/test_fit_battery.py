"""Fits and baselines on the battery of classic experiments."""

import subprocess
import sys

import pandas as pd

from unitlearn import experiments
from unitlearn.fit import battery


def test_the_report_has_the_baselines_and_the_best_fits(tmp_path):
    done = subprocess.run([sys.executable, "-m", "unitlearn", "experiments",
                           "saffran1996-adults", "saffran1996-exp2", "--out", str(tmp_path),
                           "--subjects", "3", "--jobs", "4", "--fit"],
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    table = pd.read_csv(tmp_path / "report.csv")
    # Words against nonwords: a nonword's pairs are never heard, so every
    # baseline picks the word.
    first = table.iloc[0]
    assert (first["tp_forward"], first["tp_backward"], first["mutual_information"]) == \
        (1.0, 1.0, 1.0)
    assert 0.5 < table.iloc[1]["tp_forward"] < 1.0
    fits = pd.read_csv(tmp_path / "fit.csv", keep_default_na=False)
    assert fits["scope"].tolist() == ["saffran1996-adults", "saffran1996-exp2", "all"]
    assert fits["note"].tolist()[1:] == ["no human value to fit (directions only)",
                                         "as saffran1996-adults, the only experiment with values"]
    adults = fits.iloc[0]
    assert int(adults["points"]) == 2 and int(adults["candidates"]) > 16
    assert 0.002 <= float(adults["decay"]) <= 0.08
    # The fit across all is the adults' own: its row again, points and all.
    joint = fits.iloc[2]
    columns = ["points", "candidates", "decay", "interference", "loss", "rmse"]
    assert joint[columns].tolist() == adults[columns].tolist()
    report = (tmp_path / "report.md").read_text()
    assert "| TP fwd | TP bwd | MI |" in report and "## Best-fit parameters" in report
    assert f"| all | 2 | {adults['candidates']} | " in report
    assert "| saffran1996-exp2 | 0 | – |" in report


def test_the_fit_across_all_counts_the_points_of_every_experiment(tmp_path):
    # A second experiment with values: the adults' file under another name.
    other = tmp_path / "adults-again.toml"
    other.write_text(experiments.load("saffran1996-adults").path.read_text())
    fits = battery.battery_fits([experiments.load("saffran1996-adults"),
                                 experiments.load(other), experiments.load("saffran1996-exp2")],
                                subjects=2, jobs=4)
    assert fits["scope"].tolist() == ["saffran1996-adults", "adults-again", "saffran1996-exp2",
                                      "all"]
    assert fits["points"].tolist() == [2, 2, 0, 4]
    assert fits["note"].iloc[3] == "" and fits["candidates"].iloc[3] > 16
    assert "| all | 4 | " in battery.markdown(fits)


def test_an_experiment_evaluator_gives_the_reports_means():
    e = experiments.load("saffran1996-adults")
    human = battery.human_table([e])
    assert [p.test for p in human.fitted] == ["words-vs-nonwords", "words-vs-part-words"]
    assert [p.value for p in human.fitted] == [0.76, 0.65]
    evaluator = battery.ExperimentEvaluator([e], subjects=3)
    made = evaluator.predict([{"decay": 0.05, "tau": 5.0}], human.fitted, jobs=2)[0]
    study = evaluator.study(e.name, {"decay": 0.05, "tau": 5.0})
    assert study.test_rule == "softmax" and study.test_tau == 5.0
    study.run(2, progress=False)
    rows = experiments.points(e, study)
    assert made.mean.tolist() == rows["mean"].tolist()[:2]
