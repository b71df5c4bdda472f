/*
 * Checks how batch_columns() turns a list of run scores and their run numbers into named tables of
 * typed columns. Each test builds its runs from two_runs(), passes them in with one number per
 * run, and reads the result through values(), which finds the column with column() and then picks
 * the expected type out of its variant. The expected rows are written out by hand, so a change in
 * table order, row order or block layout shows up here.
 */
#include "score/batch_columns.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace unitlearn {
namespace {

using Ints = std::vector<std::int64_t>;
using Floats = std::vector<double>;

// Two runs: one that ended normally (a lexicon of three units, two of them
// the other run's too), one that failed after its steps (no lexicon, no
// curves, one tenth).
std::vector<RunScores> two_runs() {
  RunScores done;
  done.complete = true;
  done.steps = 40;
  done.result_sha256 = "aa";
  done.lexicon.units = {"ab/", "c,d/", "e\"f/"};
  done.lexicon.weights = {2.5F, 1.25F, 0.5F};
  // Two targets of ten tenths each; the other run leaves its curves empty.
  done.curves.assign(20, 0.5);
  done.items = {{1, 2.5}, {0, 0}};
  for (std::size_t k = 0; k < kRunScores; ++k) done.scores[k] = static_cast<double>(k);
  done.tenths = {{1, {}}, {2, {}}};
  // The score is set in the second tenth alone, so its place in the joined block shows both the
  // row and the column order.
  done.tenths[1].scores[8] = 0.75;

  RunScores failed;
  failed.status = 62;
  failed.report = "the data file ends";
  failed.steps = 3;
  failed.result_sha256 = "bb";
  failed.items = {{0, 0}, {0, 0}};
  // The offset of 10 tells this run's scores from the first run's at the same index.
  for (std::size_t k = 0; k < kRunScores; ++k) failed.scores[k] = 10.0 + static_cast<double>(k);
  failed.tenths = {{1, {}}};
  return {done, failed};
}

// Finds a column by table and column name; a missing one is recorded as a failure and an empty
// column is returned.
const Column& column(const BatchColumns& b, const std::string& table, const std::string& name) {
  for (const BatchTable& t : b.tables) {
    if (t.name != table) continue;
    for (const Column& c : t.columns) {
      if (c.name == name) return c;
    }
  }
  // ADD_FAILURE because the fatal macros need a function returning void; the test goes on, so a
  // reference must still be returned.
  ADD_FAILURE() << table << "." << name << " is missing";
  static const Column none;
  return none;
}

template <typename T>
const T& values(const BatchColumns& b, const std::string& table, const std::string& name) {
  // Static, so that the reference returned on a mismatch outlives the call.
  static const T empty{};
  const T* v = std::get_if<T>(&column(b, table, name).values);
  EXPECT_NE(v, nullptr) << table << "." << name << " is of another kind";
  return v != nullptr ? *v : empty;
}

TEST(BatchColumnsTest, TablesAreTheRunsRowsJoinedInOrder) {
  std::vector<RunScores> runs = two_runs();
  // A copy of the first run brings its texts in again, which shows whether they are shared across
  // runs.
  runs.push_back(runs[0]);
  // The numbers differ from the runs' positions, so an index used in place of a number would fail.
  const BatchColumns b = batch_columns(runs, {7, 8, 9});
  ASSERT_FALSE(b.needs_reference);
  std::vector<std::string> names;
  for (const BatchTable& t : b.tables) names.push_back(t.name);
  EXPECT_EQ(names, (std::vector<std::string>{"runs", "lexicons", "curves", "items", "scores",
                                             "segmentation"}));

  EXPECT_EQ(values<Ints>(b, "runs", "status"), (Ints{0, 62, 0}));
  EXPECT_EQ(values<std::vector<bool>>(b, "runs", "complete"),
            (std::vector<bool>{true, false, true}));
  EXPECT_EQ(values<Ints>(b, "runs", "lexicon_size"), (Ints{3, 0, 3}));
  EXPECT_EQ(values<Ints>(b, "runs", "steps"), (Ints{40, 3, 40}));
  const TextColumn& failure = values<TextColumn>(b, "runs", "failure");
  EXPECT_EQ(failure.distinct, (std::vector<std::string>{"", "the data file ends"}));
  // Places follow first appearance: the third run repeats the first one's text and so gets 0
  // again.
  EXPECT_EQ(failure.index, (std::vector<std::uint32_t>{0, 1, 0}));

  EXPECT_EQ(values<Ints>(b, "lexicons", "run"), (Ints{7, 7, 7, 9, 9, 9}));
  EXPECT_EQ(values<Ints>(b, "lexicons", "rank"), (Ints{1, 2, 3, 1, 2, 3}));
  EXPECT_EQ(values<Floats>(b, "lexicons", "weight"), (Floats{2.5, 1.25, 0.5, 2.5, 1.25, 0.5}));
  // Each text once, then its place in every row.
  const TextColumn& unit = values<TextColumn>(b, "lexicons", "unit");
  EXPECT_EQ(unit.distinct, (std::vector<std::string>{"ab/", "c,d/", "e\"f/"}));
  EXPECT_EQ(unit.index, (std::vector<std::uint32_t>{0, 1, 2, 0, 1, 2}));

  // Curves: the complete runs' only, tenths 1 to 10 for each target.
  const Ints& tenth = values<Ints>(b, "curves", "tenth");
  // Two complete runs of 20 values each; fatal, since the lines below index into the column.
  ASSERT_EQ(tenth.size(), 40U);
  EXPECT_EQ(tenth[0], 1);
  EXPECT_EQ(tenth[9], 10);
  EXPECT_EQ(tenth[10], 1);
  EXPECT_EQ(values<Ints>(b, "curves", "run")[39], 9);

  // The failed run has its item rows too, unlike its curves.
  EXPECT_EQ(values<Ints>(b, "items", "run"), (Ints{7, 7, 8, 8, 9, 9}));
  EXPECT_EQ(values<Ints>(b, "items", "rank"), (Ints{1, 0, 0, 0, 1, 0}));

  // A block: column after column, each as long as the table.
  EXPECT_EQ(values<Ints>(b, "scores", "run"), (Ints{7, 8, 9}));
  const FloatBlock& scores = values<FloatBlock>(b, "scores", "scores");
  ASSERT_EQ(scores.columns, kRunScores);
  ASSERT_EQ(scores.values.size(), 3 * kRunScores);
  EXPECT_EQ(scores.values[0], 0.0);
  EXPECT_EQ(scores.values[1], 10.0);
  // Column 4, row 1 of three rows: the second run's score 4, 10 + 4.
  EXPECT_EQ(scores.values[3 * 4 + 1], 14.0);

  EXPECT_EQ(values<Ints>(b, "segmentation", "run"), (Ints{7, 7, 8, 9, 9}));
  EXPECT_EQ(values<Ints>(b, "segmentation", "tenth"), (Ints{1, 2, 1, 1, 2}));
  const FloatBlock& tenths = values<FloatBlock>(b, "segmentation", "scores");
  ASSERT_EQ(tenths.values.size(), 5 * kSegmentationScores);
  // Five rows a column, so column 8 starts at 40; row 1 is run 7's second tenth and row 4 is run
  // 9's.
  EXPECT_EQ(tenths.values[8 * 5 + 1], 0.75);
  EXPECT_EQ(tenths.values[8 * 5 + 4], 0.75);
}

TEST(BatchColumnsTest, NoRunsGiveEmptyTablesAndARunTheReferenceMustScoreGivesNone) {
  const BatchColumns none = batch_columns({}, {});
  ASSERT_EQ(none.tables.size(), 6U);
  EXPECT_TRUE(values<TextColumn>(none, "lexicons", "unit").index.empty());
  // The block keeps its column count even with no rows.
  EXPECT_EQ(values<FloatBlock>(none, "scores", "scores").columns, kRunScores);

  std::vector<RunScores> runs = two_runs();
  // One such run among the two is enough to leave the whole batch without tables.
  runs[1].needs_reference = true;
  const BatchColumns b = batch_columns(runs, {1, 2});
  EXPECT_TRUE(b.needs_reference);
  EXPECT_TRUE(b.tables.empty());
}

}  // namespace
}  // namespace unitlearn
