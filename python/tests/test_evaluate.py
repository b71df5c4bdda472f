"""Every score on small fixtures whose values were worked out by hand."""

from fractions import Fraction as F

import pandas as pd
import pytest

from unitlearn import evaluate

# A language of three words and a stream of two records:
#   record 1: ab/cd/ ef/ gh/ij/      record 2: ef/ ab/cd/
# Items by position: 0 ab, 1 cd, 2 ef, 3 gh, 4 ij | 5 ef, 6 ab, 7 cd | 8.
GOLD_TOKENS = ["ab/cd/", "ef/", "gh/ij/", "ef/", "ab/cd/"]
RECORD_ENDS = [5, 8]
# The units five steps took: ab/cd/ | ef/ gh/ | ij/ | ef/ | ab/cd/
STEPS = [["ab/cd/"], ["ef/", "gh/"], ["ij/"], ["ef/"], ["ab/cd/"]]

LEXICON = pd.DataFrame({
    "rank": [1, 2, 3, 4, 5, 6],
    "unit": ["ab/cd/", "ef/", "cd/ef/", "gh/", "gh/ij/", "ab/"],
    "weight": [5.0, 3.5, 2.0, 1.25, 1.0, 0.5],
})
GOLD = {"word": ["ab/cd/", "ef/", "gh/ij/"], "part-word": ["cd/ef/", "ef/gh/"],
        "nonword": ["ab/ef/"]}


def approx(fractions):
    return {k: pytest.approx(float(v)) for k, v in fractions.items()}


def scores(token, type_, boundary_all, boundary_noedge):
    out = {}
    for name, values in (("token", token), ("type", type_), ("boundary_all", boundary_all),
                         ("boundary_noedge", boundary_noedge)):
        for part, value in zip(("precision", "recall", "fscore"), values):
            out[f"{name}_{part}"] = value
    return approx(out)


def test_item_table_gives_rank_and_weight_of_each_gold_unit():
    table = evaluate.item_table(LEXICON, GOLD)
    assert table["kind"].tolist() == ["word"] * 3 + ["part-word"] * 2 + ["nonword"]
    assert table["unit"].tolist() == ["ab/cd/", "ef/", "gh/ij/", "cd/ef/", "ef/gh/", "ab/ef/"]
    assert table["rank"].tolist() == [1, 2, 5, 3, pd.NA, pd.NA]
    assert table["weight"].tolist() == [5.0, 3.5, 1.0, 2.0, 0.0, 0.0]


def test_item_table_takes_the_better_rank_of_a_unit_held_twice():
    lexicon = pd.DataFrame({"rank": [1, 2, 3], "unit": ["x/", "ab/cd/", "ab/cd/"],
                            "weight": [4.0, 3.0, 2.0]})
    table = evaluate.item_table(lexicon, {"word": ["ab/cd/"]})
    assert (table["rank"].tolist(), table["weight"].tolist()) == ([2], [3.0])


@pytest.mark.parametrize("k, expected", [(1, 1), (3, 2), (4, 2), (5, 3), (100, 3)])
def test_words_in_top_k(k, expected):
    assert evaluate.words_in_top(LEXICON, GOLD["word"], k) == expected


def test_word_minus_part_word_counts_missing_units_as_zero():
    # words (5 + 3.5 + 1) / 3, part-words (2 + 0) / 2
    assert evaluate.word_minus_part_word(LEXICON, GOLD["word"], GOLD["part-word"]) == \
        pytest.approx(float(F(19, 6) - 1))
    assert pd.isna(evaluate.word_minus_part_word(LEXICON, GOLD["word"], []))


@pytest.mark.parametrize("how, expected", [
    # above 1: ab/cd/ ef/ cd/ef/ gh/ (gh/ij/ weighs exactly 1): 2 of 4, 2 of 3
    ({"threshold": 1.0}, (F(1, 2), F(2, 3), F(4, 7))),
    ({"top": 2}, (F(1), F(2, 3), F(4, 5))),
    ({"threshold": 10.0}, (0, 0, 0)),
])
def test_lexicon_type_scores(how, expected):
    got = evaluate.lexicon_scores(LEXICON, GOLD["word"], **how)
    assert got == approx(dict(zip(("lexicon_precision", "lexicon_recall", "lexicon_f"), expected)))


def test_lexicon_scores_take_one_way_of_listing():
    with pytest.raises(ValueError):
        evaluate.lexicon_scores(LEXICON, GOLD["word"])
    with pytest.raises(ValueError):
        evaluate.lexicon_scores(LEXICON, GOLD["word"], threshold=1.0, top=3)


def test_segmentation_over_the_whole_stream():
    units = [u for step in STEPS for u in step]
    got = evaluate.segmentation_scores(units, GOLD_TOKENS, RECORD_ENDS)
    # tokens: ab/cd/ ef/ ef/ ab/cd/ of 6 units hit, of 5 gold tokens
    # types: ab/cd/ ef/ gh/ ij/ against ab/cd/ ef/ gh/ij/
    # boundaries without the edges: 2 3 4 6 against 2 3 6; with them the
    # edges 0, 5 (a record end) and 8 (the end taken, a record end too)
    # are hits of both: 6 of 7 against 6
    assert got == scores((F(2, 3), F(4, 5), F(8, 11)),
                         (F(1, 2), F(2, 3), F(4, 7)),
                         (F(6, 7), F(1), F(12, 13)),
                         (F(3, 4), F(1), F(6, 7)))


def test_segmentation_of_a_run_cut_short_scores_only_what_it_took():
    # The run took ab/cd/ ef/ gh/: the gold token gh/ij/ is not wholly taken.
    # Edges: 0 and 4 (the end taken, inside the gold token gh/ij/).
    got = evaluate.segmentation_scores(["ab/cd/", "ef/", "gh/"], GOLD_TOKENS, RECORD_ENDS)
    assert got == scores((F(2, 3), F(1), F(4, 5)),
                         (F(2, 3), F(1), F(4, 5)),
                         (F(1), F(1), F(1)),
                         (F(1), F(1), F(1)))


# A run cut short after the first record's end: ab/ cd/ | ef/gh/ij/ | ef/ ab/
# (items 0-6 taken; units end at 1 2 5 6 7).
CUT_STEPS = [["ab/", "cd/"], ["ef/gh/ij/"], ["ef/", "ab/"]]


def test_boundary_edges_are_the_start_the_record_ends_inside_and_the_end_taken():
    units = [u for step in CUT_STEPS for u in step]
    got = evaluate.segmentation_scores(units, GOLD_TOKENS, RECORD_ENDS)
    # tokens: ef/ of 5 units hit, of the 4 gold tokens wholly taken;
    # types: ab/ cd/ ef/gh/ij/ ef/ against ab/cd/ ef/ gh/ij/;
    # boundaries without the edges: 1 2 6 against 2 3 6; the edges 0, 5 (a
    # record end inside what was taken) and 7 (the end taken, no gold
    # boundary) are hits of both: 5 of 6 against 6.  The record end 8 lies
    # past what was taken: no edge.
    assert got == scores((F(1, 5), F(1, 4), F(2, 9)),
                         (F(1, 4), F(1, 3), F(2, 7)),
                         (F(5, 6), F(5, 6), F(5, 6)),
                         (F(2, 3), F(2, 3), F(2, 3)))


def test_boundary_edges_by_tenth_go_to_the_tenths_that_hold_them():
    table = evaluate.segmentation_by_tenth(CUT_STEPS, [1, 2, 2], GOLD_TOKENS, RECORD_ENDS)
    rows = table.set_index("tenth")
    # tenth 1 (items 0-1): ab/ cd/ against ab/cd/; boundaries 1 2 against 2,
    # and the stream's start
    assert rows.loc[1].to_dict() == scores((0, 0, 0), (0, 0, 0),
                                           (F(2, 3), F(1), F(4, 5)),
                                           (F(1, 2), F(1), F(2, 3)))
    # tenth 2 (items 2-6): ef/gh/ij/ ef/ ab/ against ef/ gh/ij/ ef/;
    # boundary 6 against 3 6, and the edges 5 and 7
    assert rows.loc[2].to_dict() == scores((F(1, 3), F(1, 3), F(1, 3)),
                                           (F(1, 3), F(1, 2), F(2, 5)),
                                           (F(1), F(3, 4), F(6, 7)),
                                           (F(1), F(1, 2), F(2, 3)))


def test_a_run_that_took_no_item_has_no_edge():
    got = evaluate.segmentation_scores([], GOLD_TOKENS, RECORD_ENDS)
    assert got == scores((0, 0, 0), (0, 0, 0), (0, 0, 0), (0, 0, 0))


def test_segmentation_by_tenth():
    table = evaluate.segmentation_by_tenth(STEPS, [1, 1, 2, 2, 3], GOLD_TOKENS, RECORD_ENDS)
    assert table["tenth"].tolist() == [1, 2, 3]
    rows = table.set_index("tenth")
    # tenth 1 (items 0-3): ab/cd/ ef/ gh/ against ab/cd/ ef/ gh/ij/;
    # boundaries 2 3 4 against 2 3, and the edge 0 (the stream's start)
    assert rows.loc[1].to_dict() == scores((F(2, 3), F(2, 3), F(2, 3)),
                                           (F(2, 3), F(2, 3), F(2, 3)),
                                           (F(3, 4), F(1), F(6, 7)),
                                           (F(2, 3), F(1), F(4, 5)))
    # tenth 2 (items 4-5): ij/ ef/ against ef/; boundary 6 against 6, and
    # the edge 5 (a record end)
    assert rows.loc[2].to_dict() == scores((F(1, 2), F(1), F(2, 3)),
                                           (F(1, 2), F(1), F(2, 3)),
                                           (F(1), F(1), F(1)),
                                           (F(1), F(1), F(1)))
    # tenth 3 (items 6-7): ab/cd/ against ab/cd/; the run's end is no
    # boundary without the edges, the one edge (8) with them
    assert rows.loc[3].to_dict() == scores((F(1), F(1), F(1)),
                                           (F(1), F(1), F(1)),
                                           (F(1), F(1), F(1)),
                                           (0, 0, 0))


def test_segmentation_refuses_percepts_that_do_not_walk_the_gold_stream():
    with pytest.raises(ValueError, match="item 1 is 'ef'"):
        evaluate.segmentation_scores(["ab/", "ef/"], GOLD_TOKENS)


def test_step_tenths_follow_the_curve_columns():
    # Stream length 100: a step reading 45 after one at 8 closes tenths 1 to 4
    # on four steps; 50 is not above 50; 96 is not below 95.
    reads = [8, 45, 45, 45, 45, 50, 51, 96, 100]
    assert evaluate.step_tenths(reads, 100) == [1, 1, 2, 3, 4, 5, 5, 6, 6]
    # A stream of 5 characters or fewer never closes a tenth.
    assert evaluate.step_tenths([3, 5, 9], 5) == [1, 1, 1]
