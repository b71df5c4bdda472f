#include "report/learning_curves.h"

#include <gtest/gtest.h>

#include "support/expect_failure.h"

namespace unitlearn {
namespace {

class CurvesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    create_curve_tables(curves_, 2);
    curves_.curve_column = 1;
    curves_.targets.at(1) = "ab/";
    curves_.targets.at(2) = "ab/";
  }
  LearningCurves curves_;
};

TEST_F(CurvesTest, OnlyWeightsAboveOneOfExactTextsCount) {
  Lexicon lexicon;
  lexicon.count = 4;
  lexicon.set_unit(1, "ab/", 1);  // exactly 1: not counted
  lexicon.set_unit(2, "ab/", 2.5f);  // a second slot with the text: both add
  lexicon.set_unit(3, "ab", 9);
  lexicon.set_unit(4, "ab/", 1.25f);
  accumulate_curves(curves_, 2, lexicon);
  EXPECT_EQ(curves_.curve.at(1, 1), 3.75f);
  EXPECT_EQ(curves_.curve.at(2, 1), 3.75f);  // the same text twice: same values
}

// Step after step the target's unit moves, leaves, comes back in another
// slot, is joined by a second slot with its text, and the curves are then
// taken on a copy of the lexicon: each step adds what its slots hold then.
TEST_F(CurvesTest, FollowTheTargetWhereverItsUnitGoes) {
  Lexicon lexicon;
  lexicon.count = 3;
  lexicon.set_unit(1, "cd/", 4);
  lexicon.set_unit(2, "ab/", 2);
  lexicon.set_unit(3, "ef/", 3);
  struct Step {
    void (*change)(Lexicon&);
    float adds;
  } steps[] = {
      {[](Lexicon&) {}, 2},
      {[](Lexicon& l) { l.order(3); }, 2},                       // ab/ moves to slot 3
      {[](Lexicon& l) { l.set_unit(3, "gh/", 5); }, 0},          // and leaves
      {[](Lexicon& l) { l.set_unit(1, "ab/", 1.5f); }, 1.5f},    // back in slot 1
      {[](Lexicon& l) { l.set_unit(2, "ab/", 3); }, 4.5f},       // and in slot 2 too
      {[](Lexicon& l) { l.set_unit(1, "ij/", 3); }, 3},          // slot 2 alone again
      {[](Lexicon& l) { l = Lexicon(l); }, 3},                    // a copy of it
      {[](Lexicon& l) {
         Lexicon other;
         other.count = 3;
         other.set_unit(1, "ab/", 7);
         l = other;
       },
       7},  // another lexicon altogether
  };
  float expected = 0;
  for (std::size_t s = 0; s < std::size(steps); ++s) {
    SCOPED_TRACE(::testing::Message() << "step " << s);
    steps[s].change(lexicon);
    accumulate_curves(curves_, 2, lexicon);
    expected += steps[s].adds;
    EXPECT_EQ(curves_.curve.at(1, 1), expected);
    EXPECT_EQ(curves_.curve.at(2, 1), expected);
  }
}

// A column outside the table fails with 9 at the first cell a weight
// above 1 reaches, and not at all when none does: the range proven once a
// step must not move the failure.
TEST_F(CurvesTest, AColumnOutsideTheTableFailsOnlyWhereACellIsReached) {
  struct Case {
    float column;
    float weight;  // of the targets' unit
    bool fails;
  } cases[] = {
      {10, 2, false}, {0, 2, false},  // the table's first and last columns
      {11, 2, true},  {-1, 2, true},
      {11, 1, false},  // no weight above 1: no cell is reached
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.column << " " << c.weight);
    LearningCurves curves = curves_;
    curves.curve_column = c.column;
    Lexicon lexicon;
    lexicon.count = 1;
    lexicon.set_unit(1, "ab/", c.weight);
    if (c.fails) {
      EXPECT_FAILURE(accumulate_curves(curves, 2, lexicon), FailureCode::kSubscriptRange);
    } else {
      accumulate_curves(curves, 2, lexicon);
      if (c.weight > 1) {
        EXPECT_EQ(curves.curve.at(2, static_cast<long>(c.column)), c.weight);
      }
    }
  }
}

TEST_F(CurvesTest, CheckpointDecisions) {
  struct Case {
    float stream_length;
    float column;
    float chars_read;
    bool closes;
  } cases[] = {
      {100, 1, 10, false},  // not above the tenth
      {100, 1, 11, true},
      {14, 1, 7, true},     // 7 > 1.4 and 7 < 9
      {14, 2, 7, true},     // 7 > 2.8
      {14, 3, 14, false},   // 14 is not below 9
      {100, 9, 95, false},  // 95 is not below 95
      {100, 9, 94, true},
      {5, 1, 5, false},     // a stream of 5 or less never closes
      {100, 10, 200, false},
  };
  for (const Case& c : cases) {
    LearningCurves curves;
    create_curve_tables(curves, 1);
    curves.curve_column = c.column;
    curves.curve.at(1, static_cast<long>(c.column)) = 6;
    close_checkpoint(curves, 1, c.chars_read, c.stream_length, 3);
    SCOPED_TRACE(::testing::Message() << c.stream_length << " " << c.column << " " << c.chars_read);
    EXPECT_EQ(curves.curve_column, c.closes ? c.column + 1 : c.column);
    EXPECT_EQ(curves.steps_at_last_checkpoint, c.closes ? 3 : 0);
    EXPECT_EQ(curves.curve.at(1, static_cast<long>(c.column)), c.closes ? 2.0f : 6.0f);
  }
}

TEST_F(CurvesTest, FastFillClosesColumnsOnConsecutiveSteps) {
  // chars_read 8, then 45 at every step: columns 1 to 4 close one a step.
  float steps = 0;
  float chars[] = {8, 45, 45, 45, 45, 45};
  for (float c : chars) {
    steps += 1;
    close_checkpoint(curves_, 2, c, 100, steps);
  }
  EXPECT_EQ(curves_.curve_column, 5);
  EXPECT_EQ(curves_.steps_at_last_checkpoint, 5);
}

TEST_F(CurvesTest, LastColumnDividesTheCurrentColumn) {
  curves_.curve_column = 3;
  curves_.steps_at_last_checkpoint = 4;
  curves_.curve.at(1, 3) = 9;
  close_last_column(curves_, 2, 7);
  EXPECT_EQ(curves_.curve.at(1, 3), 3);
  EXPECT_EQ(curves_.curve.at(1, 10), 0);
}

TEST_F(CurvesTest, LastColumnWithoutStepsOverflows) {
  EXPECT_FAILURE(close_last_column(curves_, 2, 0), FailureCode::kOverflow);
}

TEST(CurveTablesTest, Limits) {
  LearningCurves curves;
  create_curve_tables(curves, 1488);
  EXPECT_EQ(curves.curve.at(1488, 10), 0);
  EXPECT_FAILURE(create_curve_tables(curves, 1489), FailureCode::kSubscriptRange);
  EXPECT_FAILURE(create_curve_tables(curves, 32767.5f), FailureCode::kOverflow);
  create_curve_tables(curves, 2.5f);  // T = 2
  EXPECT_FAILURE(curves.targets.at(3), FailureCode::kSubscriptRange);
}

}  // namespace
}  // namespace unitlearn
