// The hand-computed cases of the Python package's evaluate tests.
#include "score/lexicon_scores.h"

#include <gtest/gtest.h>

#include <cmath>

namespace unitlearn {
namespace {

// Units stand in falling weight, so a unit's rank is its position counted from 1: ef/ has rank 2
// and gh/ij/ rank 5.
const FinalLexicon kLexicon = {{"ab/cd/", "ef/", "cd/ef/", "gh/", "gh/ij/", "ab/"},
                               {5.0f, 3.5f, 2.0f, 1.25f, 1.0f, 0.5f}};
// Of these six units ef/gh/ and ab/ef/ are not in kLexicon; they supply the cases of a missing
// unit.
const GoldUnits kGold = {{"ab/cd/", "ef/", "gh/ij/"}, {"cd/ef/", "ef/gh/"}, {"ab/ef/"}};

// Gives nan when both are zero, so a caller has to test the sum first.
double f(double p, double r) { return 2 * p * r / (p + r); }

LexiconScores scores_of(double top_k, WordList list, const FinalLexicon& lexicon = kLexicon,
                        const GoldUnits& gold = kGold) {
  Ranking ranking(lexicon);
  return lexicon_scores(lexicon, ranking, gold, gold.words, top_k, list);
}

TEST(LexiconScores, PlacesOfTheGoldUnits) {
  Ranking ranking(kLexicon);
  std::vector<Place> places = gold_places(ranking, kGold);
  std::vector<long> ranks;
  std::vector<double> weights;
  for (const Place& p : places) {
    ranks.push_back(p.rank);
    weights.push_back(p.weight);
  }
  // Places follow the order of the gold lists, not of the lexicon: the three words, then cd/ef/ at
  // rank 3. Rank 0 with weight 0 marks a unit the lexicon lacks.
  EXPECT_EQ(ranks, (std::vector<long>{1, 2, 5, 3, 0, 0}));
  EXPECT_EQ(weights, (std::vector<double>{5.0, 3.5, 1.0, 2.0, 0.0, 0.0}));
}

TEST(LexiconScores, AUnitHeldTwiceCountsAtItsBetterRank) {
  FinalLexicon lexicon = {{"x/", "ab/cd/", "ab/cd/"}, {4.0f, 3.0f, 2.0f}};
  Ranking ranking(lexicon);
  Place p = ranking.place("ab/cd/");
  EXPECT_EQ(p.rank, 2);
  EXPECT_EQ(p.weight, 3.0);
}

TEST(LexiconScores, WordsInTopK) {
  struct Case {
    double k;
    double words;
  } cases[] = {{1, 1}, {3, 2}, {4, 2}, {5, 3}, {100, 3}, {0, 0}, {2.5, 2}};
  // The cut-off need not be whole: 2.5 takes in ranks 1 and 2, both words. From 3 to 4 nothing is
  // gained, as those ranks hold no gold word; 5 reaches gh/ij/.
  for (const Case& c : cases) EXPECT_EQ(scores_of(c.k, {}).words_in_top_k, c.words) << c.k;
}

TEST(LexiconScores, WordMinusPartWordCountsMissingUnitsAsZero) {
  // words (5 + 3.5 + 1) / 3, part-words (2 + 0) / 2
  EXPECT_EQ(scores_of(3, {}).word_minus_part_word, (5.0 + 3.5 + 1.0) / 3 - (2.0 + 0.0) / 2);
  GoldUnits no_part_words = {kGold.words, {}, {}};
  // An empty list has no mean, so the difference is nan; a unit that is merely missing counts as
  // 0.
  EXPECT_TRUE(std::isnan(scores_of(3, {}, kLexicon, no_part_words).word_minus_part_word));
}

TEST(LexiconScores, TypeScoresOfTheWordList) {
  // The flag in a list picks the rule: false takes the units above the weight, true takes the
  // first `top` units. A negative `top` drops that many from the end, so -100 leaves none of the
  // six, and 1000 simply takes all six.
  struct Case {
    WordList list;
    double precision, recall;
  } cases[] = {
      // above 1: ab/cd/ ef/ cd/ef/ gh/ (gh/ij/ weighs exactly 1): 2 of 4, 2 of 3
      {{false, 1.0, 0}, 2.0 / 4, 2.0 / 3},
      {{true, 0, 2}, 1, 2.0 / 3},
      {{false, 10.0, 0}, 0, 0},
      {{true, 0, 0}, 0, 0},
      // a slice [:-2]: the first 4
      {{true, 0, -2}, 2.0 / 4, 2.0 / 3},
      {{true, 0, -100}, 0, 0},
      {{true, 0, 1000}, 3.0 / 6, 1},
  };
  for (const Case& c : cases) {
    LexiconScores s = scores_of(3, c.list);
    EXPECT_EQ(s.precision, c.precision) << c.list.top;
    EXPECT_EQ(s.recall, c.recall) << c.list.top;
    EXPECT_EQ(s.f, c.precision + c.recall != 0 ? f(c.precision, c.recall) : 0) << c.list.top;
  }
}

TEST(LexiconScores, ADuplicateUnitIsListedOnce) {
  FinalLexicon lexicon = {{"ab/cd/", "ab/cd/", "x/"}, {4.0f, 3.0f, 2.0f}};
  LexiconScores s = scores_of(3, {false, 1.0, 0}, lexicon);
  // All three entries weigh more than 1, but the repeated unit fills one place: one hit among two
  // listed, and one of the three gold words.
  EXPECT_EQ(s.precision, 1.0 / 2);  // ab/cd/ and x/
  EXPECT_EQ(s.recall, 1.0 / 3);
}

}  // namespace
}  // namespace unitlearn
