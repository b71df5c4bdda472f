"""The transitional-probability baselines on streams computed by hand."""

import math

import numpy as np
import pytest

from unitlearn import baselines, evaluate

# abc def abc ghi def ghi abc, one record: every word follows two others
# once each, so each pair across a word's end has TP 1/2 and every pair
# inside a word TP 1.
WORDS_STREAM = b"a/b/c/d/e/f/a/b/c/g/h/i/d/e/f/g/h/i/a/b/c//"
WORDS_TOKENS = ["a/b/c/", "d/e/f/", "a/b/c/", "g/h/i/", "d/e/f/", "g/h/i/", "a/b/c/"]
H = 0.5
ACROSS_TP = [1, 1, H, 1, 1, H, 1, 1, H, 1, 1, H, 1, 1, H, 1, 1, H, 1, 1]
# 20 pairs; a b c occur 3 times, the others twice.  MI = log2(c(xy) N /
# (c(x.) c(.y))): ab, bc 3*20/(3*3); de, ef, gh, hi 2*20/(2*2); the
# pairs across words 1*20/(2*2).
AB, IN, OUT = math.log2(60 / 9), math.log2(10), math.log2(5)
ACROSS_MI = [AB, AB, OUT, IN, IN, OUT, AB, AB, OUT, IN, IN, OUT, IN, IN, OUT, IN, IN, OUT,
             AB, AB]


@pytest.mark.parametrize("statistic,expected", [
    ("tp_forward", ACROSS_TP),
    ("tp_backward", ACROSS_TP),
    ("mutual_information", ACROSS_MI),
])
def test_every_boundary_a_minimum(statistic, expected):
    stats = baselines.PairStatistics.of(WORDS_STREAM)
    assert stats.along(statistic).tolist() == pytest.approx(expected, abs=1e-12)
    assert baselines.segment(stats, statistic) == WORDS_TOKENS
    scores = baselines.segmentation_scores(WORDS_STREAM, WORDS_TOKENS, statistic)
    assert scores == {m: 1.0 for m in evaluate.SEGMENTATION_METRICS}


def test_pairs_never_span_a_record_end():
    stats = baselines.PairStatistics.of(b"a/b//b/c//a/b//")
    table = stats.table()
    assert list(zip(table["first"], table["second"], table["count"])) == [
        ("a", "b", 2), ("b", "c", 1)]
    along = stats.along("tp_forward")
    assert np.isnan(along[1]) and np.isnan(along[3])
    # b starts one pair and a two: P(c|b) = 1, P(b|a) = 1; P(a|b) never heard.
    assert stats.values("tp_backward", [0], [1]).tolist() == [1.0]
    assert stats.values("tp_forward", [1], [0]).tolist() == [0.0]


def test_the_stream_as_heard_stops_at_its_length():
    # 8 characters: a/b/c/d/ ; the item cut by the length is not heard.
    stats = baselines.PairStatistics.of(b"a/b/c/d/e/f//", length=9)
    assert stats.heard.vocabulary == ("a", "b", "c", "d")
    assert stats.total == 3


# a b c a b d, one record.  Forward TPs: ab 1, bc 1/2, ca 1, ab 1, bd 1/2.
# The last pair (b d) has one neighbour.
EDGE_STREAM = b"a/b/c/a/b/d//"
# a b c d e, then b x and c y: ab 1, bc 1/2, cd 1/2, de 1: a tie at the dip.
TIE_STREAM = b"a/b/c/d/e//b/x//c/y//"


@pytest.mark.parametrize("stream,options,tokens", [
    (EDGE_STREAM, {}, ["a/b/", "c/a/b/d/"]),
    (EDGE_STREAM, {"edges": "interior"}, ["a/b/", "c/a/b/d/"]),
    (EDGE_STREAM, {"edges": "one_neighbour"}, ["a/b/", "c/a/b/", "d/"]),
    (TIE_STREAM, {}, ["a/b/c/d/e/", "b/x/", "c/y/"]),
    (TIE_STREAM, {"edges": "one_neighbour"}, ["a/b/c/d/e/", "b/x/", "c/y/"]),
    (TIE_STREAM, {"method": "threshold", "threshold": 0.5}, ["a/b/c/d/e/", "b/x/", "c/y/"]),
    # b x and c y are halves too (b and c each start two pairs).
    (TIE_STREAM, {"method": "threshold", "threshold": 0.6},
     ["a/b/", "c/", "d/e/", "b/", "x/", "c/", "y/"]),
    # The mean of 1, 1/2, 1/2, 1, 1/2, 1/2 is 2/3: 0.7 of it is 7/15, below
    # every half; 0.8 of it, 8/15, above them.
    (TIE_STREAM, {"method": "threshold", "threshold": 0.7, "relative": True},
     ["a/b/c/d/e/", "b/x/", "c/y/"]),
    (TIE_STREAM, {"method": "threshold", "threshold": 0.8, "relative": True},
     ["a/b/", "c/", "d/e/", "b/", "x/", "c/", "y/"]),
    # One pair a record: no neighbour, never a minimum.
    (b"a/b//c/d//a/d//", {"edges": "one_neighbour"}, ["a/b/", "c/d/", "a/d/"]),
])
def test_minima_ties_and_record_ends(stream, options, tokens):
    assert baselines.segment(stream, "tp_forward", **options) == tokens


def test_edge_reading_is_scored_by_the_model_scores():
    gold = ["a/b/", "c/a/b/d/"]
    # Found a/b/ | c/a/b/ | d/: one token of three right, one of two found;
    # boundaries 2 and 5 found, 2 the only gold one.
    scores = baselines.segmentation_scores(EDGE_STREAM, gold, "tp_forward",
                                           edges="one_neighbour")
    assert scores["token_precision"] == pytest.approx(1 / 3)
    assert scores["token_recall"] == pytest.approx(1 / 2)
    assert scores["boundary_noedge_precision"] == pytest.approx(1 / 2)
    assert scores["boundary_noedge_recall"] == 1.0


def test_a_threshold_needs_its_value_and_names_are_checked():
    with pytest.raises(ValueError, match="needs a threshold"):
        baselines.segment(EDGE_STREAM, "tp_forward", "threshold")
    with pytest.raises(ValueError, match="statistic is one of"):
        baselines.segment(EDGE_STREAM, "tp_sideways")
    with pytest.raises(ValueError, match="edges is one of"):
        baselines.segment(EDGE_STREAM, "tp_forward", edges="both")


def test_familiarity_and_choice_rules():
    stats = baselines.PairStatistics.of(WORDS_STREAM)
    units = ["a/b/c/", "c/d/e/", "a/d/g/"]
    assert baselines.familiarity(stats, units, "tp_forward").tolist() == [1.0, 0.75, 0.0]
    assert baselines.familiarity(stats, units, "tp_forward", "min").tolist() == [1.0, 0.5, 0.0]
    # Under luce the information is a ratio: geometric mean 20/(3*3) for abc.
    assert baselines.familiarity(stats, units[:1], "mutual_information")[0] == \
        pytest.approx(60 / 9)
    assert baselines.familiarity(stats, units[2:], "mutual_information")[0] == 0.0
    assert baselines.familiarity(stats, units[2:], "mutual_information", rule="softmax")[0] \
        == -math.inf
    trials = [("a/b/c/", "c/d/e/"), ("a/d/g/", "g/d/a/"), ("c/d/e/", "a/b/c/")]
    assert baselines.test_probabilities(stats, trials, "tp_forward").tolist() == \
        pytest.approx([1 / 1.75, 0.5, 0.75 / 1.75])
    assert baselines.test_probabilities(stats, trials, "tp_forward", rule="softmax",
                                        tau=0).tolist() == [1.0, 0.5, 0.0]
    # Two items never heard, as information: -inf against -inf is a tie.
    assert baselines.test_probabilities(stats, trials[1:2], "mutual_information",
                                        rule="softmax", tau=0.5).tolist() == [0.5]
    assert baselines.test_probabilities(stats, trials[:1], "tp_forward", rule="softmax",
                                        tau=0.25)[0] == pytest.approx(1 / (1 + math.exp(-1)))
    with pytest.raises(ValueError, match="fewer than two items"):
        baselines.familiarity(stats, ["a/"], "tp_forward")


def test_segmentation_table_counts_a_shared_stream_once():
    rows = baselines.segmentation_table(
        [("c", 1, WORDS_STREAM), ("c", 2, WORDS_STREAM), ("d", 1, EDGE_STREAM)],
        lambda condition, subject: WORDS_TOKENS if condition == "c" else ["a/b/", "c/a/b/d/"],
        statistics=["tp_forward"],
        methods=[{"method": "minima"}, {"method": "minima", "edges": "one_neighbour"},
                 {"method": "threshold", "threshold": 1.0, "relative": True}])
    assert rows["method"].tolist()[:3] == ["minima", "minima/one_neighbour",
                                           "threshold<1×mean"]
    assert len(rows) == 9
    assert rows[rows.condition == "c"]["token_fscore"].tolist() == [1.0] * 6
    assert rows.iloc[7]["token_precision"] == pytest.approx(1 / 3)


def test_a_study_asks_for_its_baselines(tmp_path):
    from unitlearn import study as study_module
    words = [["bi", "ku", "ta"], ["do", "ra", "pe"], ["lu", "go", "mi"], ["ne", "si", "fa"]]
    study = study_module.from_config({
        "study": {"subjects": 2}, "evaluation": {"baselines": ["tp_forward", "tp_backward"]},
        "condition": [{"name": "c", "words": words, "tokens": 120, "seed": 3}]})
    table = baselines.study_table(study)
    assert table[["condition", "subject", "baseline"]].values.tolist() == [
        ["c", 1, "tp_forward"], ["c", 1, "tp_backward"], ["c", 2, "tp_forward"],
        ["c", 2, "tp_backward"]]
    # Four words without repeats: each word's TPs are 1, every boundary a dip;
    # a nonword's pairs are never heard.
    assert table["token_fscore"].tolist() == [1.0] * 4
    assert table["words_vs_nonwords"].tolist() == [1.0] * 4
    assert (table["words_vs_part_words"] > 0.5).all()
    with pytest.raises(ValueError, match="baselines: unknown"):
        study_module.from_config({"evaluation": {"baselines": ["tp"]}, "condition": [
            {"name": "c", "words": words, "tokens": 12, "seed": 3}]})
