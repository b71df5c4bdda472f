// Whole steps through the engine's step API.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/lexicon_order.h"
#include "engine/lexicon_update.h"
#include "support/lexicon_entries.h"
#include "support/scratch_input.h"

namespace unitlearn {
namespace {

using testing::contents;
using testing::Entries;
using testing::make_lexicon;
using testing::ScratchInput;

// What a step's trace shows.
struct StepView {
  float chars_read;
  std::string window;
  float percept_size;
  std::string percept_text;
  Entries lexicon;
};

// Collects one view per call of the hook. The fields are copies, because the engine goes on
// changing its window, percept and lexicon in later steps.
class Recorder : public StepHooks {
 public:
  void after_learning(const Engine& e) override {
    views.push_back({e.stream.chars_read, e.stream.window, e.generator.percept_size,
                     e.scan.percept_text, contents(e.lexicon)});
  }
  std::vector<StepView> views;
};

TEST(EngineStepTest, TwoRecordRun) {
  Engine e;
  // The parameters are exact binary fractions, so the expected weights can be compared with == and
  // no tolerance.
  e.parameters = {.decay = 0.25f, .interference = 0.125f, .min_units = 1, .max_units = 3,
                  .max_items = 10, .new_weight = 2, .match_bonus = 1, .repeat_bonus = 0.5f,
                  .threshold = 1.5f};
  e.generator.seed = 1;
  ScratchInput data("ab/cd//ab/cd//");
  Recorder recorder;
  run_steps(e, *data, 14, recorder);
  const std::vector<StepView>& views = recorder.views;
  // The second window is the first without the percept "ab/", and no more characters are read for
  // it. The weight of "ab/" falls from 2 to 1.75, by the decay of 0.25. The third step reads the
  // second record, which brings chars_read to 14.
  const std::vector<StepView> expected = {
      {7, "ab/cd//", 1, "ab/", {{"ab/", 2}}},
      {7, "cd//", 1, "cd/", {{"cd/", 2}, {"ab/", 1.75f}}},
      {14, "ab/cd//", 2, "ab/cd/", {{"cd/", 2.75f}, {"ab/", 2}, {"ab/cd/", 2}}},
  };
  // Stops the test here on a wrong number of steps, since the loop below indexes both lists.
  ASSERT_EQ(views.size(), expected.size());
  for (std::size_t i = 0; i < views.size(); ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(views[i].chars_read, expected[i].chars_read);
    EXPECT_EQ(views[i].window, expected[i].window);
    EXPECT_EQ(views[i].percept_size, expected[i].percept_size);
    EXPECT_EQ(views[i].percept_text, expected[i].percept_text);
    EXPECT_EQ(views[i].lexicon, expected[i].lexicon);
  }
  EXPECT_EQ(e.stream.window, "");
}

TEST(EngineStepTest, StepFrom996UnitsMayAddMoreThanFour) {
  Entries full;
  // None of the units "u1/" to "u996/" occurs in the data, so each item read there is new to the
  // lexicon.
  for (int k = 1; k <= 996; ++k) {
    std::string text = std::to_string(k);
    text.insert(0, 1, 'u');
    text += '/';
    full.push_back({text, 5});
  }
  Engine e;
  e.parameters = {.decay = 0, .interference = 0.125f, .min_units = 0, .max_units = 0,
                  .max_items = 10, .new_weight = 10, .match_bonus = 1, .repeat_bonus = 0.5f,
                  .threshold = 1.5f};
  e.generator.seed = 1;  // percept_size 0: the passes run to the end of the window
  e.lexicon = make_lexicon(full);
  ScratchInput data("a/b/c/d/e/f//");

  // The stages are called one by one, in the order they depend on each other, so that the lexicon
  // can be seen at 1003 units before order_lexicon cuts it to 996.
  begin_step(e, *data);
  draw_percept_size(e.generator, e.parameters.min_units, e.parameters.max_units);
  ASSERT_EQ(e.generator.percept_size, 0);
  form_percept(e.scan, e.stream, e.lexicon, e.parameters, e.generator.percept_size);
  learn_full_percept(e.scan, e.lexicon, e.parameters);
  // Six single items and the whole percept: slots 997 to 1003.
  ASSERT_EQ(e.lexicon.count, 1003);
  EXPECT_EQ(e.lexicon.unit(1003), "a/b/c/d/e/f/");
  // Offsets just past each unit in the percept: six items of two characters each end at 2, 4 and
  // so on to 12.
  EXPECT_EQ(e.scan.unit_ends, (std::vector<std::size_t>{2, 4, 6, 8, 10, 12}));

  order_lexicon(e.lexicon);
  ASSERT_EQ(e.lexicon.count, 996);
  // The seven new units weigh 10 and go ahead of the old ones at 5. Units of equal weight keep
  // their order, so "u1/" moves to slot 8.
  EXPECT_EQ(e.lexicon.unit(1), "a/");
  EXPECT_EQ(e.lexicon.unit(7), "a/b/c/d/e/f/");
  EXPECT_EQ(e.lexicon.unit(8), "u1/");
  // Seven new units leave room for 996 - 7 = 989 old ones; "u990/" to "u996/" are dropped.
  EXPECT_EQ(e.lexicon.unit(996), "u989/");
  EXPECT_EQ(e.lexicon.weight(996), 5);
}

}  // namespace
}  // namespace unitlearn
