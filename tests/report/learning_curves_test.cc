#include "report/learning_curves.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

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

// Several slots holding a target take their turns by slot, wherever the
// ordering moves their units: 2^24 + 1.5 + 3 and 2^24 + 3 + 1.5 round to
// different singles.
TEST_F(CurvesTest, SlotsHoldingOneTargetAddInSlotOrder) {
  Lexicon lexicon;
  lexicon.count = 3;
  lexicon.set_unit(1, "ab/", 1.5f);
  lexicon.set_unit(2, "cd/", 2);
  lexicon.set_unit(3, "ab/", 3);
  curves_.curve.at(1, 1) = 16777216;
  accumulate_curves(curves_, 2, lexicon);
  EXPECT_EQ(curves_.curve.at(1, 1), 16777220.0f);  // (2^24 + 1.5) + 3
  lexicon.order(3);  // ab/ 3, cd/, ab/ 1.5
  ASSERT_EQ(lexicon.unit(1), "ab/");
  ASSERT_EQ(lexicon.weight(1), 3);
  curves_.curve.at(1, 1) = 16777216;
  accumulate_curves(curves_, 2, lexicon);
  EXPECT_EQ(curves_.curve.at(1, 1), 16777222.0f);  // (2^24 + 3) + 1.5
}

// The failures of a step: a count past the slots that exist fails with 9
// once the slots that exist are added; a sum beyond the single range
// fails with 6 first.
TEST_F(CurvesTest, FailuresOfAStep) {
  constexpr float kHuge = std::numeric_limits<float>::max();
  struct Case {
    float count;
    float weight;  // of slot 1, "ab/"
    int code;
    float cell;  // row 1's cell after the step, when it does not fail
  } cases[] = {
      {1, 2, 0, 2},
      {1001, 2, 9, 2},      // slot 1001 does not exist
      {1000, 2, 0, 2},
      {1000.5f, 2, 0, 2},   // slots 1 to 1000: 1001 is past the count
      {1001.5f, 2, 9, 2},
      {1e6f, 2, 9, 2},
      {1, kHuge, 6, 0},     // kHuge + kHuge
      {1e6f, kHuge, 6, 0},  // the sum fails before the count
      {0.5f, 2, 0, 0},      // no slot
      {-3, 2, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.count << " " << c.weight);
    LearningCurves curves = curves_;
    Lexicon lexicon;
    lexicon.set_unit(1, "ab/", c.weight);
    if (c.weight == kHuge) curves.curve.at(1, 1) = kHuge;
    lexicon.count = c.count;
    EXPECT_EQ(testing::failure_code_of([&] { accumulate_curves(curves, 2, lexicon); }), c.code);
    if (c.code != 6) {
      EXPECT_EQ(curves.curve.at(1, 1), c.cell);  // 9: once the slots that exist are added
    }
  }
}

// The curves against a plain loop over every slot comparing texts, over
// random lexicon histories: targets entering and leaving, held by several
// slots after a preload, in slots past the count, targets given twice,
// texts sharing items with targets, weights around 1, orderings, copies
// and other lexicons, columns changing.
TEST(CurvesAgainstSlotLoop, RandomLexiconHistories) {
  const std::vector<std::string> pool = {"ab/", "cd/", "ab/cd/", "", "ab",   "ef/", "gh/ij/",
                                         "b/",  "a/", "abcdefghijklmnop/", "x/y/", "cd/ab/"};
  const std::vector<float> weights = {-1, 0, 0.5f, 1, 1.0000001f, 1.5f, 2, 3.25f, 1e7f, 12345.678f};
  for (unsigned seed = 1; seed <= 60; ++seed) {
    std::mt19937 random(seed);
    auto pick = [&random](const auto& values) { return values[random() % values.size()]; };
    const long targets = 1 + static_cast<long>(random() % 6);
    LearningCurves curves;
    create_curve_tables(curves, static_cast<float>(targets));
    curves.curve_column = 1;
    // Some targets are never in the lexicon, some are given twice.
    std::vector<std::string> target_texts;
    for (long i = 1; i <= targets; ++i) {
      std::string text = random() % 5 == 0 ? "never/" + std::to_string(i) : pick(pool);
      if (i > 1 && random() % 4 == 0) text = target_texts[random() % target_texts.size()];
      target_texts.push_back(text);
      curves.targets.at(i) = text;
    }
    std::vector<std::array<float, kCurveColumns + 1>> expected(
        static_cast<std::size_t>(targets) + 1, std::array<float, kCurveColumns + 1>{});
    Lexicon lexicon;
    long count = 0;
    for (int op = 0; op < 250; ++op) {
      SCOPED_TRACE(::testing::Message() << "seed " << seed << ", operation " << op);
      switch (random() % 10) {
        case 0:
        case 1: {  // a preload's or a test's unit, anywhere, perhaps a text held already
          long slot = 1 + static_cast<long>(random() % 30);
          lexicon.set_unit(slot, pick(pool), pick(weights));
          break;
        }
        case 2:
        case 3:
          if (count < 40) {
            lexicon.add_unit(pick(pool), pick(weights));
            count = static_cast<long>(lexicon.count);
          }
          break;
        case 4:
          if (count > 0) {
            long slot = 1 + static_cast<long>(random() % static_cast<unsigned>(count));
            lexicon.add_to_weight(slot, pick(weights));
          }
          break;
        case 5:
          lexicon.order(std::max(count, 30L));
          count = static_cast<long>(lexicon.count);
          break;
        case 6:
          if (count > 0) lexicon.lose_everywhere(count, 0.25f);
          break;
        case 7:
          if (random() % 3 == 0) {
            Lexicon other;
            other.set_unit(1 + static_cast<long>(random() % 5), pick(pool), pick(weights));
            other.count = lexicon.count;
            lexicon = other;  // the same address, another lexicon
          } else {
            lexicon = Lexicon(lexicon);
          }
          break;
        case 8:  // a count that is not a whole number, or past the units
          lexicon.count = static_cast<float>(count) + pick(std::vector<float>{0, 0.5f, 3, -0.5f});
          break;
        default:
          curves.curve_column = static_cast<float>(1 + random() % kCurveColumns);
          break;
      }
      const long column = static_cast<long>(curves.curve_column);
      for (long i = 1; i <= targets; ++i) {
        for (long j = 1; j <= lexicon.count && j <= lexicon.last_slot(); ++j) {
          float w = lexicon.weight(j);
          if (w > 1 && lexicon.unit(j) == target_texts[static_cast<std::size_t>(i) - 1]) {
            float& cell = expected[static_cast<std::size_t>(i)][static_cast<std::size_t>(column)];
            cell = cell + w;
          }
        }
      }
      accumulate_curves(curves, static_cast<float>(targets), lexicon);
      for (long i = 1; i <= targets; ++i) {
        for (long c = 0; c <= kCurveColumns; ++c) {
          ASSERT_EQ(curves.curve.at(i, c),
                    expected[static_cast<std::size_t>(i)][static_cast<std::size_t>(c)])
              << "row " << i << " '" << target_texts[static_cast<std::size_t>(i) - 1]
              << "' column " << c;
        }
      }
    }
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

// The checkpoint's comparison of singles decides as closes_column()
// does, at and around its bounds and at the ends of the single range.
TEST(CheckpointCut, DecidesAsClosesColumn) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  constexpr float kMax = std::numeric_limits<float>::max();
  constexpr float kTiny = std::numeric_limits<float>::denorm_min();
  const std::vector<float> lengths = {100, 14, 7, 5,    4.99f, 0,    -20, 3e38f, kMax,
                                      kInf, -kInf, kNan, kTiny, 1e-30f, 123456.79f, 33.3f};
  const std::vector<float> columns = {1, 2, 3, 7, 9, 10, 11, 0, -1, 0.5f, 1e30f, kInf, kNan};
  for (float length : lengths) {
    for (float column : columns) {
      // The bounds themselves and the singles next to them.
      std::vector<float> reads = {0, -0.0f, 1, -1, kInf, -kInf, kNan, kMax, -kMax, kTiny};
      for (long double bound : {static_cast<long double>(length) / 10 * column,
                                static_cast<long double>(length) - 5}) {
        const float near = static_cast<float>(bound);
        for (float r = near, k = 0; k < 3; ++k, r = std::nextafter(r, kInf)) {
          reads.push_back(r);
        }
        for (float r = near, k = 0; k < 3; ++k, r = std::nextafter(r, -kInf)) {
          reads.push_back(r);
        }
      }
      for (float chars_read : reads) {
        SCOPED_TRACE(::testing::Message() << length << " " << column << " " << chars_read);
        LearningCurves curves;
        create_curve_tables(curves, 1);
        curves.curve_column = column;
        const bool closes = closes_column(chars_read, length, column);
        if (closes) {
          // Closing divides the column: only where it is in the table.
          if (!(column >= 0 && column <= 10 && column == std::floor(column))) continue;
        }
        // Twice: the cut made, then taken again.
        for (int twice = 0; twice < 2; ++twice) {
          curves.curve_column = column;
          curves.steps_at_last_checkpoint = 0;
          close_checkpoint(curves, 1, chars_read, length, 3);
          EXPECT_EQ(std::isnan(column) ? std::isnan(curves.curve_column)
                                       : curves.curve_column == column,
                    !closes);
        }
      }
    }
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
