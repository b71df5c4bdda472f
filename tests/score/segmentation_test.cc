// The hand-computed cases of the Python package's evaluate tests.
#include "score/segmentation.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "score/tenths.h"

namespace unitlearn {
namespace {

// A language of three words and a stream of two records:
//   record 1: ab/cd/ ef/ gh/ij/      record 2: ef/ ab/cd/
// Items by position: 0 ab, 1 cd, 2 ef, 3 gh, 4 ij | 5 ef, 6 ab, 7 cd | 8.
const std::vector<std::string> kTokens = {"ab/cd/", "ef/", "gh/ij/", "ef/", "ab/cd/"};
const std::vector<long> kRecordEnds = {5, 8};
// The units five steps took: ab/cd/ | ef/ gh/ | ij/ | ef/ | ab/cd/
const std::vector<std::vector<std::string_view>> kSteps = {
    {"ab/cd/"}, {"ef/", "gh/"}, {"ij/"}, {"ef/"}, {"ab/cd/"}};

// Token, type, boundary_all and boundary_noedge precision, recall and F.
SegmentationScores scores(double tp, double tr, double tf, double yp, double yr, double yf,
                          double ap, double ar, double af, double bp, double br, double bf) {
  return {tp, tr, tf, yp, yr, yf, ap, ar, af, bp, br, bf};
}

// F as the score computes it: 2 p r / (p + r).
double f(double p, double r) { return 2 * p * r / (p + r); }

PerceptRecord record_of(const GoldStream& gold,
                        const std::vector<std::vector<std::string_view>>& steps) {
  PerceptRecord record(&gold);
  float read = 0;
  for (const auto& units : steps) record.record(read += 5, units);
  return record;
}

TEST(Segmentation, OverTheWholeStream) {
  GoldStream gold(kTokens, kRecordEnds);
  PerceptRecord record = record_of(gold, kSteps);
  ASSERT_TRUE(record.walks_gold());
  Segmentation s = segment(gold, record, {1, 1, 1, 1, 1});
  // tokens: ab/cd/ ef/ ef/ ab/cd/ of 6 units hit, of 5 gold tokens;
  // types: ab/cd/ ef/ gh/ ij/ against ab/cd/ ef/ gh/ij/;
  // boundaries without the edges: 2 3 4 6 against 2 3 6; with them the
  // edges 0, 5 (a record end) and 8 (the end taken) are hits of both.
  EXPECT_EQ(s.overall, scores(4.0 / 6, 4.0 / 5, f(4.0 / 6, 4.0 / 5), 2.0 / 4, 2.0 / 3,
                              f(2.0 / 4, 2.0 / 3), 6.0 / 7, 1, f(6.0 / 7, 1), 3.0 / 4, 1,
                              f(3.0 / 4, 1)));
}

TEST(Segmentation, ARunCutShortScoresOnlyWhatItTook) {
  GoldStream gold(kTokens, kRecordEnds);
  PerceptRecord record = record_of(gold, {{"ab/cd/", "ef/", "gh/"}});
  Segmentation s = segment(gold, record, {1});
  double two_thirds = 2.0 / 3;
  EXPECT_EQ(s.overall, scores(two_thirds, 1, f(two_thirds, 1), two_thirds, 1, f(two_thirds, 1),
                              1, 1, 1, 1, 1, 1));
}

// A run cut short after the first record's end: ab/ cd/ | ef/gh/ij/ |
// ef/ ab/ (items 0-6 taken; units end at 1 2 5 6 7).
const std::vector<std::vector<std::string_view>> kCutSteps = {
    {"ab/", "cd/"}, {"ef/gh/ij/"}, {"ef/", "ab/"}};

TEST(Segmentation, EdgesAreTheStartTheRecordEndsInsideAndTheEndTaken) {
  GoldStream gold(kTokens, kRecordEnds);
  PerceptRecord record = record_of(gold, kCutSteps);
  Segmentation s = segment(gold, record, {1, 2, 2});
  // tokens: ef/ of 5 units, of the 4 gold tokens wholly taken; types: ab/
  // cd/ ef/gh/ij/ ef/ against ab/cd/ ef/ gh/ij/; boundaries without the
  // edges: 1 2 6 against 2 3 6; the edges 0, 5 and 7 are hits of both (the
  // record end 8 lies past what was taken).
  EXPECT_EQ(s.overall, scores(1.0 / 5, 1.0 / 4, f(1.0 / 5, 1.0 / 4), 1.0 / 4, 1.0 / 3,
                              f(1.0 / 4, 1.0 / 3), 5.0 / 6, 5.0 / 6, f(5.0 / 6, 5.0 / 6),
                              2.0 / 3, 2.0 / 3, f(2.0 / 3, 2.0 / 3)));
  ASSERT_EQ(s.tenths.size(), 2u);
  // tenth 1 (items 0-1): boundaries 1 2 against 2, and the stream's start.
  EXPECT_EQ(s.tenths[0].scores,
            scores(0, 0, 0, 0, 0, 0, 2.0 / 3, 1, f(2.0 / 3, 1), 0.5, 1, f(0.5, 1)));
  // tenth 2 (items 2-6): ef/gh/ij/ ef/ ab/ against ef/ gh/ij/ ef/;
  // boundary 6 against 3 6, and the edges 5 and 7.
  EXPECT_EQ(s.tenths[1].scores,
            scores(1.0 / 3, 1.0 / 3, f(1.0 / 3, 1.0 / 3), 1.0 / 3, 0.5, f(1.0 / 3, 0.5), 1,
                   3.0 / 4, f(1, 3.0 / 4), 1, 0.5, f(1, 0.5)));
}

TEST(Segmentation, ARunThatTookNoItemHasNoEdge) {
  GoldStream gold(kTokens, kRecordEnds);
  PerceptRecord record = record_of(gold, {{}});
  Segmentation s = segment(gold, record, {1});
  EXPECT_EQ(s.overall, scores(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
  EXPECT_TRUE(s.tenths.empty());
}

TEST(Segmentation, ByTenth) {
  GoldStream gold(kTokens, kRecordEnds);
  PerceptRecord record = record_of(gold, kSteps);
  Segmentation s = segment(gold, record, {1, 1, 2, 2, 3});
  ASSERT_EQ(s.tenths.size(), 3u);
  double two_thirds = 2.0 / 3;
  // tenth 1 (items 0-3): ab/cd/ ef/ gh/ against ab/cd/ ef/ gh/ij/;
  // boundaries 2 3 4 against 2 3, and the edge 0
  EXPECT_EQ(s.tenths[0].tenth, 1);
  EXPECT_EQ(s.tenths[0].scores, scores(two_thirds, two_thirds, f(two_thirds, two_thirds),
                                       two_thirds, two_thirds, f(two_thirds, two_thirds),
                                       3.0 / 4, 1, f(3.0 / 4, 1), two_thirds, 1,
                                       f(two_thirds, 1)));
  // tenth 2 (items 4-5): ij/ ef/ against ef/; boundary 6, and the edge 5
  // (a record end)
  EXPECT_EQ(s.tenths[1].tenth, 2);
  EXPECT_EQ(s.tenths[1].scores,
            scores(0.5, 1, f(0.5, 1), 0.5, 1, f(0.5, 1), 1, 1, 1, 1, 1, 1));
  // tenth 3 (items 6-7): ab/cd/ against ab/cd/; the run's end is no
  // boundary without the edges, the one edge with them
  EXPECT_EQ(s.tenths[2].tenth, 3);
  EXPECT_EQ(s.tenths[2].scores, scores(1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0));
}

TEST(Segmentation, StepsWithoutUnitsMakeNoTenth) {
  GoldStream gold(kTokens, kRecordEnds);
  PerceptRecord record = record_of(gold, {{"ab/cd/"}, {}, {"ef/"}});
  Segmentation s = segment(gold, record, {1, 2, 3});
  ASSERT_EQ(s.tenths.size(), 2u);
  EXPECT_EQ(s.tenths[0].tenth, 1);
  EXPECT_EQ(s.tenths[1].tenth, 3);
}

TEST(PerceptRecord, UnitsThatLeaveTheGoldStreamAreFlagged) {
  GoldStream gold(kTokens, kRecordEnds);
  struct Case {
    std::vector<std::vector<std::string_view>> steps;
    bool walks;
  } cases[] = {
      {{{"ab/"}, {"cd/ef/"}}, true},
      {{{"ab/", "ef/"}}, false},            // item 1 is ef, not cd
      {{{"ab/c"}, {"d/"}}, false},          // a unit that does not end an item
      {{{"ab/cd/ef/gh/ij/ef/ab/cd/"}, {"x/"}}, false},  // past the end
      {{{}}, true},
  };
  for (const Case& c : cases) {
    PerceptRecord record = record_of(gold, c.steps);
    EXPECT_EQ(record.walks_gold(), c.walks) << c.steps.size();
    EXPECT_EQ(record.steps(), c.steps.size());
  }
}

TEST(GoldStream, TokensRecordEndsAndBoundaries) {
  GoldStream gold(kTokens, {5, 8, 99, -1});
  EXPECT_EQ(gold.items(), 8);
  EXPECT_EQ(gold.starts(), (std::vector<long>{0, 2, 3, 5, 6}));
  EXPECT_EQ(gold.ends(), (std::vector<long>{2, 3, 5, 6, 8}));
  EXPECT_EQ(gold.token_end(0), 2);
  EXPECT_EQ(gold.token_end(1), -1);
  EXPECT_TRUE(gold.record_end(5));
  EXPECT_FALSE(gold.boundary(5));  // a record's end is given, not found
  EXPECT_TRUE(gold.boundary(6));
  EXPECT_EQ(gold.boundaries_between(0, 8), 3);  // 2 3 6
  EXPECT_EQ(gold.boundaries_between(3, 4), 0);
  EXPECT_EQ(gold.record_ends_between(0, 8), 1);  // 5
  EXPECT_EQ(gold.record_ends_between(0, 9), 2);  // 5 8
  EXPECT_EQ(gold.record_ends_between(5, 6), 0);
  EXPECT_EQ(gold.type_count(), 3u);
  EXPECT_EQ(gold.type_of("ef/"), 1);
  EXPECT_EQ(gold.type_of("ef"), -1);
  EXPECT_EQ(gold.items_before(gold.text().size()), 8);
}

TEST(StepTenths, FollowTheCurveColumns) {
  // Stream length 100: a step reading 45 after one at 8 closes tenths 1 to
  // 4 on four steps; 50 is not above 50; 96 is not below 95.
  EXPECT_EQ(step_tenths({8, 45, 45, 45, 45, 50, 51, 96, 100}, 100),
            (std::vector<long>{1, 1, 2, 3, 4, 5, 5, 6, 6}));
  // A stream of 5 characters or fewer never closes a tenth.
  EXPECT_EQ(step_tenths({3, 5, 9}, 5), (std::vector<long>{1, 1, 1}));
  EXPECT_TRUE(step_tenths({}, 100).empty());
}

}  // namespace
}  // namespace unitlearn
