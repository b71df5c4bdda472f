"""The test phase from Python: the choice rules on hand-computed fixtures,
the per-run tables, the statistics, and the study's test tables."""

import math

import numpy as np
import pandas as pd
import pytest
from scipy import stats

import unitlearn
from unitlearn import test_phase
from unitlearn.study import Condition, Study

# tu/pi/ro/ learned whole (6), go/la/ a part (3), single syllables.
LEXICON = pd.DataFrame({"rank": [1, 2, 3, 4, 5],
                        "unit": ["tu/pi/ro/", "go/la/", "bu/", "ro/", "la/"],
                        "weight": [6.0, 3.0, 2.0, 2.0, 0.5]})


@pytest.mark.parametrize("rule, tau, trial, p", [
    ("luce", None, ("tu/pi/ro/", "go/la/"), 6 / 9),
    ("luce", None, ("pa/bi/ku/", "da/ro/pi/"), 0.5),        # both absent
    ("luce", None, ("bu/", "ro/"), 0.5),                    # a tie
    ("softmax", 2.0, ("tu/pi/ro/", "go/la/"), 1 / (1 + math.exp(-1.5))),
    ("softmax", 0.0, ("go/la/", "bu/"), 1.0),               # tau 0: the heavier wins
    ("softmax", 0.0, ("bu/", "go/la/"), 0.0),
    ("softmax", 0.0, ("bu/", "ro/"), 0.5),                  # tau 0, a tie
    ("softmax", 0.0, ("pa/bi/ku/", "da/ro/pi/"), 0.5),      # tau 0, both absent
    ("parse", None, ("tu/pi/ro/", "da/ro/pi/"), 0.75),      # one unit (1) vs three items (1/3)
    ("parse", None, ("tu/pi/ro/", "go/la/bu/"), 2 / 3),     # one unit vs two units (1/2)
    ("parse", 0.0, ("go/la/bu/", "tu/pi/ro/"), 0.0),        # parse with a tau: softmax
])
def test_choice_rules_on_hand_computed_trials(rule, tau, trial, p):
    got = test_phase.choice_probability(LEXICON, [trial], rule, tau, threshold=1, max_items=3)
    assert got.tolist() == pytest.approx([p], abs=1e-15)


def test_the_lexicon_may_be_pairs_a_ranking_or_a_result_table():
    pairs = list(zip(LEXICON["unit"], LEXICON["weight"]))
    ranking = unitlearn.evaluate.Ranking(LEXICON["unit"], LEXICON["weight"])
    trials = [("tu/pi/ro/", "go/la/"), ("go/la/bu/", "tu/pi/ro/")]
    expected = test_phase.choice_probability(LEXICON, trials, "parse")
    for lexicon in (pairs, ranking):
        assert test_phase.choice_probability(lexicon, trials, "parse").tolist() == \
            expected.tolist()
    assert test_phase.read(LEXICON, "go/la/bu/ro/", max_items=3) == ["go/la/", "bu/", "ro/"]


@pytest.mark.parametrize("rule, tau, message", [
    ("softmax", None, "needs a temperature"),
    ("luce", 1.0, "takes no tau"),
    ("luck", None, "rule is one of"),
    ("softmax", -1.0, "tau of 0 or more"),
])
def test_bad_rules_are_refused(rule, tau, message):
    with pytest.raises(ValueError, match=message):
        test_phase.choice_probability(LEXICON, [("bu/", "ro/")], rule, tau)


def test_items_that_are_no_units_are_refused():
    with pytest.raises(ValueError, match="tupiro"):
        test_phase.choice_probability(LEXICON, [("tupiro", "ro/")])
    with pytest.raises(ValueError, match="whole number"):
        test_phase.choice_probability(LEXICON, [("bu/", "ro/")], "parse", max_items=2.5)


def test_run_scores_and_the_seeded_simulated_test():
    trials = [test_phase.Trial("a", "tu/pi/ro/", "go/la/")] * 300 + \
             [test_phase.Trial("b", "go/la/", "zz/")] * 4
    scores = test_phase.run_scores(LEXICON, trials, seed=5, run=7)
    again = test_phase.run_scores(LEXICON, trials, seed=5, run=7)
    other = test_phase.run_scores(LEXICON, trials, seed=6, run=7)
    assert scores.equals(again) and not scores.equals(other)
    a, b = scores.iloc[0], scores.iloc[1]
    assert (a["run"], a["test"], a["trials"]) == (7, "a", 300)
    assert a["proportion_correct"] == pytest.approx(6 / 9)
    assert abs(a["simulated_correct"] - 6 / 9) < 0.1
    assert a["discrimination"] == 3.0
    assert (b["proportion_correct"], b["simulated_correct"], b["discrimination"]) == (1, 1, 3)


def test_one_and_two_sample_statistics_match_scipy():
    x = [0.61, 0.55, 0.72, 0.48, 0.66, 0.59]
    got = test_phase.one_sample(x, 0.5)
    ref = stats.ttest_1samp(x, 0.5)
    assert got["t"] == pytest.approx(ref.statistic) and got["p"] == pytest.approx(ref.pvalue)
    assert got["d"] == pytest.approx((np.mean(x) - 0.5) / np.std(x, ddof=1))
    assert got["se"] == pytest.approx(np.std(x, ddof=1) / math.sqrt(6))
    y = [0.5, 0.52, 0.47, 0.55, 0.49]
    got = test_phase.two_sample(x, y)
    ref = stats.ttest_ind(x, y, equal_var=False)
    assert got["t"] == pytest.approx(ref.statistic) and got["p"] == pytest.approx(ref.pvalue)
    # No spread: an effect when the mean is off chance, none when on it.
    assert test_phase.one_sample([1, 1, 1], 0.5)["t"] == math.inf
    assert test_phase.one_sample([1, 1, 1], 0.5)["p"] == 0
    assert math.isnan(test_phase.one_sample([0.5, 0.5], 0.5)["p"])
    assert math.isnan(test_phase.one_sample([0.7], 0.5)["t"])


@pytest.mark.parametrize("value", [7 / 12, 0.1, 0.7245, 1 / 3])
def test_equal_values_have_no_spread_to_the_last_bit(value):
    # Thirty equal values whose computed mean is not the value to the last
    # bit: numpy gives them an SD of about 1e-17, which made t about 1e15
    # (the battery with --rule parse --tau 2 printed such a t).
    same = [value] * 30
    side = math.copysign(math.inf, value - 0.5)
    one = test_phase.one_sample(same, 0.5)
    assert (one["se"], one["t"], one["d"], one["p"]) == (0.0, side, side, 0.0)
    two = test_phase.two_sample(same, [0.0] * 30)
    assert (two["se"], two["t"], two["p"]) == (0.0, math.inf, 0.0)
    # One value apart, the spread is real.
    assert math.isfinite(test_phase.one_sample(same[:-1] + [0.9], 0.5)["t"])


WORDS = [["bi", "ku", "ta"], ["do", "ra", "pe"], ["lu", "go", "mi"], ["ne", "si", "fa"]]


def test_a_study_runs_its_test_phase_on_every_runs_final_lexicon(tmp_path):
    tests = [{"name": "w-pw", "targets": "words", "foils": "part_words", "trials": 8},
             {"name": "w-nw", "targets": "words", "foils": "nonwords"}]
    study = Study([Condition.artificial("c", WORDS, 300, seed=3)], unitlearn.Params(),
                  grid={"decay": [0.02, 0.04]}, subjects=4, tests=tests)
    tables = study.run(jobs=2)
    assert len(tables.trials) == 8 * (8 + 16)
    assert tables.test_scores.groupby("run").size().tolist() == [2] * 8
    # Each run's probabilities are those of its own final lexicon.
    for run in (1, 8):
        lexicon = tables.lexicons[tables.lexicons["run"] == run]
        rows = tables.trials[tables.trials["run"] == run]
        p = test_phase.choice_probability(lexicon, list(zip(rows["target"], rows["foil"])))
        assert rows["p"].tolist() == p.tolist()
    summary = test_phase.summarize(tables.test_scores, tables.runs, ["condition", "decay"])
    assert len(summary) == 4 and set(summary["runs"]) == {4}
    study.save(tmp_path)
    again = Study.load(tmp_path)
    assert again.tables.equals(tables)
    assert again.tests == tests
