// What a run's steps took, kept for its scores: per step the characters
// read and the number of units taken, per unit where it ends in the gold
// text.  No unit text and no lexicon is copied: the units of a run that
// follows the gold stream are pieces of its text.
//
// Fed with each step's view on the run's thread (as the run's observer);
// read once the run is over.
#ifndef UNITLEARN_SCORE_PERCEPT_RECORD_H_
#define UNITLEARN_SCORE_PERCEPT_RECORD_H_

#include <cstddef>
#include <string_view>
#include <vector>

#include "score/gold_stream.h"
#include "unitlearn/unitlearn.h"

namespace unitlearn {

class PerceptRecord {
 public:
  // `gold` must outlive the record; null: the units are counted, not kept.
  explicit PerceptRecord(const GoldStream* gold) : gold_(gold) {}

  void record(const StepView& step);
  // The same from a step's characters read and units (for a caller that
  // has no view).
  void record(float chars_read, const std::vector<std::string_view>& units);

  std::size_t steps() const { return chars_read_.size(); }
  // Per step: the characters read after it, and one past its last unit.
  const std::vector<float>& chars_read() const { return chars_read_; }
  const std::vector<std::size_t>& step_ends() const { return step_ends_; }
  // Per unit: one past its last byte in the gold text.
  const std::vector<std::size_t>& unit_ends() const { return unit_ends_; }

  // Every unit so far ended with "/" and the units, joined, are the start
  // of the gold text.  When false the unit ends are no longer kept.
  bool walks_gold() const { return walks_gold_; }

 private:
  void add_unit(std::string_view unit);

  const GoldStream* gold_;
  std::vector<float> chars_read_;
  std::vector<std::size_t> step_ends_;
  std::vector<std::size_t> unit_ends_;
  std::size_t at_ = 0;  // bytes of the gold text walked
  bool walks_gold_ = true;
};

}  // namespace unitlearn

#endif  // UNITLEARN_SCORE_PERCEPT_RECORD_H_
