// The engine against the reference model, on the cases of
// support/reference_cases.h: every value a phase leaves behind must be the
// same on both sides, weights bit for bit.  The cases are drawn from fixed
// seeds; a mismatch names the seed, the step and the operation.  Setting
// UNITLEARN_REFERENCE_SEED runs the random cases of that one seed only; a
// seed gives the same case in every build, instrumented builds run fewer.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/reference_model.h"
#include "support/reference_cases.h"

namespace unitlearn {
namespace {

using testing::case_seeds;
using testing::crowded_case;
using testing::full_lexicon_case;
using testing::index_case;
using testing::kInstrumented;
using testing::random_case;
using testing::ReferenceModel;
using testing::ReferenceSettings;
using testing::run_side_by_side;
using testing::RunCase;
using testing::RunOutcome;
using testing::Totals;

TEST(ReferenceModelTest, RandomRunsAgreeStepByStep) {
  Totals totals;
  for (std::uint32_t seed : case_seeds(1000, kInstrumented ? 150 : 2000)) {
    RunOutcome out = run_side_by_side(random_case(seed));
    totals.add(out);
    if (!out.agreed) break;
  }
  totals.print("random runs");
  if (totals.cases > 1) {
    // The cases must reach the rules they are there for.
    EXPECT_GT(totals.events.matched_units, totals.cases);
    EXPECT_GT(totals.events.interference_losses, totals.cases);
    EXPECT_GT(totals.events.ordering_ties, totals.cases);
    EXPECT_GT(totals.failed_alike, 0);
  }
}

TEST(ReferenceModelTest, OddLexiconsAgreeStepByStep) {
  Totals totals;
  for (std::uint32_t seed : case_seeds(9000, kInstrumented ? 100 : 1500)) {
    RunOutcome out = run_side_by_side(index_case(seed));
    totals.add(out);
    if (!out.agreed) break;
  }
  totals.print("odd lexicons");
  if (totals.cases > 1) {
    EXPECT_GT(totals.events.matched_units, totals.cases);
    EXPECT_GT(totals.events.interference_losses, totals.cases);
    EXPECT_GT(totals.events.ordering_ties, totals.cases);
    EXPECT_GT(totals.curves_in_use, totals.cases / 4);
  }
}

TEST(ReferenceModelTest, FullLexiconGrowsPastSlot1000WithinAStep) {
  Totals totals;
  for (std::uint32_t seed : case_seeds(5000, kInstrumented ? 2 : 30)) {
    RunOutcome out = run_side_by_side(full_lexicon_case(seed));
    totals.add(out);
    if (!out.agreed) break;
    EXPECT_EQ(out.failure, 0) << "seed " << seed;
  }
  totals.print("full lexicon");
  // Also steps that began from the 996 units an ordering left.
  EXPECT_GT(totals.later_steps_past_1000, 0);
}

TEST(ReferenceModelTest, CrowdedLexiconAgreesStepByStep) {
  Totals totals;
  for (std::uint32_t seed : case_seeds(7000, kInstrumented ? 2 : 12)) {
    RunOutcome out = run_side_by_side(crowded_case(seed));
    totals.add(out);
    if (!out.agreed) break;
  }
  totals.print("crowded lexicon");
  EXPECT_GT(totals.events.interference_losses, 100 * totals.cases);
}

// Settings and data at the edges: both sides must fail at the same
// operation with the same code, or agree to the end.
TEST(ReferenceModelTest, EdgeCasesAgree) {
  struct Case {
    const char* name;
    std::string stream;
    float stream_length;
    float max_items;
    float min_units, max_units;
    float generator_seed;
    std::vector<std::string> texts;
    float count;
    int failure;
  };
  const std::string words = "ab/cd/ab/cd/ef/ab/cd/ab/cd/ef/ab/cd//ab/cd//";
  const std::vector<Case> cases = {
      {"max_items 0", words, 44, 0, 1, 3, 1, {}, 0, 9},
      {"max_items 0.5", words, 44, 0.5f, 1, 3, 1, {}, 0, 9},
      {"max_items -1", words, 44, -1, 1, 3, 1, {}, 0, 9},
      {"max_items 11", words, 44, 11, 1, 3, 1, {}, 0, 9},
      {"max_items 10.5: the scan runs on to an 11th item", words, 44, 10.5f, 1, 3, 1, {}, 0, 9},
      {"max_items 2.5 on short records", "a/b//c/d//", 10, 2.5f, 1, 3, 1, {}, 0, 0},
      {"a stream shorter than stream_length", words, 50, 3, 1, 3, 1, {}, 0, 62},
      {"a last record without its closing slash", "ab/cd/", 6, 3, 1, 3, 1, {}, 0, 62},
      {"a byte 26 ends the stream", "ab/c\x1a" "d//", 8, 3, 1, 3, 1, {}, 0, 62},
      {"a preloaded count of -1: the first new unit goes into slot 0", words, 44, 3, 1, 3, 1,
       {"ab/"}, -1, 0},
      {"a preloaded count of -2: the first new unit has no slot", words, 44, 3, 1, 3, 1,
       {"ab/"}, -2, 9},
      {"a preloaded count that is not whole", words, 44, 3, 1, 3, 1, {"ab/", "cd/"}, 2.5f, 9},
      // The first state, 45875.19921875, makes 10 x draw a quarter of a
      // single's spacing below 7: rounded before the floor it would give 7.
      {"a size just below a whole number", words, 44, 3, 1, 10, 15466.72265625f, {}, 0, 0},
      {"the draw 1 gives max_units + 1", words, 44, 3, 1, 3, 20098, {}, 0, 0},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    RunCase c;
    c.stream = t.stream;
    c.stream_length = t.stream_length;
    c.parameters = {.decay = 0.25f, .interference = 0.125f, .min_units = t.min_units,
                    .max_units = t.max_units, .max_items = t.max_items, .new_weight = 2,
                    .match_bonus = 1, .repeat_bonus = 0.5f, .threshold = 1.5f};
    c.generator_seed = t.generator_seed;
    c.texts = t.texts;
    c.weights.assign(t.texts.size(), 3.0f);
    c.count = t.count;
    RunOutcome out = run_side_by_side(c);
    EXPECT_TRUE(out.agreed);
    EXPECT_EQ(out.failure, t.failure);
  }
}

// The reference on its own, against worked values of the rules, so that a
// disagreement with the engine points at the engine.
TEST(ReferenceModelTest, ReferenceFollowsWorkedExamples) {
  ReferenceSettings settings{.decay = 0, .interference = 0.125f, .min_units = 3,
                             .max_units = 3, .max_items = 10, .new_weight = 2,
                             .match_bonus = 1, .repeat_bonus = 0.5f, .threshold = 1.5f};

  // Percept formation: two passes, one unit short of the size drawn.
  ReferenceModel percept("ab/cd/ef//", settings, 0);
  percept.preload({"ab/cd/", "ab/", "ef/", "ab/"}, {3, 2, 1, 2}, 4);
  percept.fill_window();
  percept.start_step();
  percept.draw_percept_size();
  ASSERT_EQ(percept.percept_size, 3);
  percept.form_percept();
  EXPECT_EQ(percept.units_taken, 2);
  EXPECT_EQ(percept.percept_text, "ab/cd/ef/");
  EXPECT_EQ(percept.cursor, 9);
  EXPECT_EQ(percept.match_length, 1);
  EXPECT_EQ(percept.match_found, 0);

  // Interference: each pair of equal items costs once; the empty last part
  // meets an empty item.
  ReferenceModel interference("ab/ab//", settings, 0);
  interference.preload({"ab/ab/", "ab/", "ab/ab/", "xab/", "/", "ab/cd/"}, {3, 1, 1, 1, 1, 1},
                       6);
  interference.fill_window();
  interference.start_step();
  interference.draw_percept_size();
  interference.form_percept();
  const std::vector<float> after = {4, 0.75f, 0.5f, 1, 0.875f, 0.75f};
  for (long k = 1; k <= 6; ++k) EXPECT_EQ(interference.weights.at(k), after[k - 1]) << k;

  // The characters after a text's last "/" never join the next text's
  // first item: 'c' then 'd/' holds no item 'cd'.
  ReferenceModel trailing("cd//", settings, 0);
  trailing.preload({"cd/", "c", "d/"}, {3, 1, 1}, 3);
  trailing.fill_window();
  trailing.start_step();
  trailing.draw_percept_size();
  trailing.form_percept();
  EXPECT_EQ(trailing.weights.at(1), 4);
  EXPECT_EQ(trailing.weights.at(2), 1);
  EXPECT_EQ(trailing.weights.at(3), 1);

  // The window over two records: filled up to the record's end, trimmed
  // step by step, emptied at the record's end.
  ReferenceModel window("ab/cd//ef/g//", settings, 0);
  window.fill_window();
  EXPECT_EQ(window.window, "ab/cd//");
  EXPECT_EQ(window.chars_read, 7);
  EXPECT_EQ(window.record_ended, 1);
  window.start_step();
  window.cursor = 3;
  EXPECT_TRUE(window.trim_window());
  EXPECT_EQ(window.window, "cd//");
  window.start_step();
  window.cursor = 3;
  EXPECT_FALSE(window.trim_window());
  window.end_record();
  EXPECT_EQ(window.window, "");
  EXPECT_TRUE(window.loop_test(13));
  window.fill_window();
  EXPECT_EQ(window.window, "ef/g//");
  EXPECT_EQ(window.chars_read, 13);

  // Ordering: stable by falling weight, spent units dropped.
  ReferenceModel order("", settings, 0);
  order.preload({"a/", "b/", "c/", "d/", "e/", "f/", "z/"}, {0.5f, 2, 0, 2, -0.25f, 1, 1}, 7);
  order.order_lexicon();
  ASSERT_EQ(order.count, 5);
  const std::vector<std::string> texts = {"b/", "d/", "f/", "z/", "a/"};
  const std::vector<float> weights = {2, 2, 1, 1, 0.5f};
  for (long k = 1; k <= 5; ++k) {
    EXPECT_EQ(order.unit_texts.at(k), texts[k - 1]) << k;
    EXPECT_EQ(order.weights.at(k), weights[k - 1]) << k;
  }

  // The generator from seed 1.
  ReferenceModel generator("", settings, 1);
  const std::vector<float> seeds = {75, 5625, 28653, 51791, 17642};
  for (float expected : seeds) {
    generator.draw_percept_size();
    EXPECT_EQ(generator.seed, expected);
  }
}

}  // namespace
}  // namespace unitlearn
