// A reference model of the learning steps, for differential tests.
//
// It writes the rules out the plain way, loop for loop: single counters that
// step by 1, every single rounded when it is stored, the interference loop
// character by character, the ordering as the quadratic selection.  It is
// slow on purpose and shares nothing with the engine beyond the base
// helpers, so a test that runs both on the same data catches any place where
// the engine's faster forms give other values.
#ifndef UNITLEARN_TESTS_ENGINE_REFERENCE_MODEL_H_
#define UNITLEARN_TESTS_ENGINE_REFERENCE_MODEL_H_

#include <cstddef>
#include <source_location>
#include <string>
#include <vector>

#include "base/checked_slot.h"
#include "base/failure.h"
#include "engine/learning_parameters.h"

namespace unitlearn::testing {

// A table whose every access is checked: an index outside the slots that
// exist fails with 9.  Slots start as "" and 0.
template <typename T>
class ReferenceSlots {
 public:
  explicit ReferenceSlots(long upper) : slots_(static_cast<std::size_t>(upper) + 1) {}
  ReferenceSlots(long upper, const T& value)
      : slots_(static_cast<std::size_t>(upper) + 1, value) {}

  T& at(long slot) { return slots_[checked(slot)]; }
  const T& at(long slot) const { return slots_[checked(slot)]; }
  // Makes slots up to `slot` exist (a lexicon that grows past 1000 within a
  // step).
  void reach(long slot) {
    if (slot > upper()) slots_.resize(static_cast<std::size_t>(slot) + 1);
  }
  long upper() const { return static_cast<long>(slots_.size()) - 1; }

 private:
  std::size_t checked(long slot) const {
    return checked_slot(slot, 0, slots_.size(), std::source_location::current());
  }

  std::vector<T> slots_;
};

// The settings are plain data; sharing their type shares no rule.
using ReferenceSettings = LearningParameters;

// What the model met on its way, so a test can tell that its data reached
// the rules it means to exercise.
struct ReferenceEvents {
  long matched_units = 0;       // passes that took a strong unit
  long interference_losses = 0;
  long ordering_ties = 0;       // a weight equal to the best so far, passed over
  long slots_past_1000 = 0;     // units added beyond slot 1000
};

class ReferenceModel {
 public:
  // `stream` is the data file's bytes; a byte 26 ends it.
  ReferenceModel(std::string stream, const ReferenceSettings& settings, float seed);

  // Fills slots 1, 2, ... with the given units and sets the count as given.
  void preload(const std::vector<std::string>& texts, const std::vector<float>& weights,
               float count);

  // The operations of a step, in the order in which a run calls them.  Each
  // may fail as the rules say (raise_failure).
  void fill_window();
  void start_step();
  void apply_decay();
  void draw_percept_size();
  void form_percept();
  void learn_full_percept();
  void order_lexicon();
  // Keeps the unconsumed characters; true when two or more remain, so the
  // next step follows without the loop test.
  bool trim_window();
  void end_record();
  bool loop_test(float stream_length) const;

  // Stream window.
  std::string window;
  float chars_read = 0;
  float record_ended = 0;
  float cursor = 0;
  float window_length = 0;
  std::string item_text;
  std::string next_char;

  // Generator.
  float seed = 0;
  float draw = 0;
  float percept_size = 0;

  // Lexicon: slots 0 to 1000 at the start.
  ReferenceSlots<std::string> unit_texts{1000};
  ReferenceSlots<float> weights{1000};
  float count = 0;

  // Percept formation.
  std::string percept_text;
  float units_taken = 0;
  float window_done = 0;
  float item_count = 0;
  ReferenceSlots<std::string> prefixes{10};
  ReferenceSlots<float> prefix_ends{10};
  std::string scan_item;
  std::string scan_char;
  float match_found = 0;
  float match_index = 0;
  float match_length = 0;
  float search_slot = 0;

  // Lexicon update.
  ReferenceSlots<std::string> unit_parts{20};
  float part_count = 0;
  std::string other_item;
  float item_known = 0;

  // Ordering: the sort tables live for the whole run.
  ReferenceSlots<float> sorted_weights{1000};
  ReferenceSlots<std::string> sorted_units{1000};
  float best_weight = 0;
  float best_slot = 0;
  float positive_count = 0;

  ReferenceEvents events;

 private:
  std::string read_one_char();
  void scan_items();
  void find_longest_match();
  void learn_matched_unit();
  void learn_single_item();
  void add_unit(const std::string& text);

  std::string stream_;
  std::size_t stream_position_ = 0;
  ReferenceSettings settings_;
};

// The learning curves of a model's run, written out the plain way: every
// target against every slot at every step.
class ReferenceCurves {
 public:
  // `targets`: target 1's text first.
  explicit ReferenceCurves(std::vector<std::string> targets);

  // After a step's ordering: for each target i and each slot j from 1 to
  // count, a weight of slot j above 1 whose text equals target i is added
  // to row i of the current column.
  void accumulate(const ReferenceModel& model);
  // The column closing after each accumulation, and at the end of the run.
  void close_checkpoint(float chars_read, float stream_length, float step_count);
  void close_last_column(float step_count);

  // Row i (1 for the first target), column c (1 to 10).
  float cell(long row, long column) const { return cells_.at(row).at(column); }
  float column() const { return column_; }

 private:
  void divide_column(float step_count);

  std::vector<std::string> targets_;
  ReferenceSlots<ReferenceSlots<float>> cells_;
  float column_ = 1;
  float steps_at_last_checkpoint_ = 0;
};

}  // namespace unitlearn::testing

#endif  // UNITLEARN_TESTS_ENGINE_REFERENCE_MODEL_H_
