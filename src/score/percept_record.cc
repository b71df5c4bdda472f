/*
 * Follows a run's units along the gold text, moving one byte offset past each unit that matches.
 */
#include "score/percept_record.h"

namespace unitlearn {

void PerceptRecord::record(const StepView& step) {
  chars_read_.push_back(step.chars_read);
  const std::size_t units = step.percept_unit_count();
  for (std::size_t k = 0; k < units; ++k) add_unit(step.percept_unit(k));
  // A running total, kept up even after the walk has failed: steps of 2, 0 and 3 units give 2, 2,
  // 5.
  step_ends_.push_back((step_ends_.empty() ? 0 : step_ends_.back()) + units);
}

void PerceptRecord::record(float chars_read, const std::vector<std::string_view>& units) {
  chars_read_.push_back(chars_read);
  for (std::string_view unit : units) add_unit(unit);
  step_ends_.push_back((step_ends_.empty() ? 0 : step_ends_.back()) + units.size());
}

void PerceptRecord::add_unit(std::string_view unit) {
  if (gold_ == nullptr || !walks_gold_) return;
  const std::string& text = gold_->text();
  // at_ never passes the text's size, so the subtraction cannot wrap.
  if (unit.empty() || unit.back() != '/' || text.size() - at_ < unit.size() ||
      text.compare(at_, unit.size(), unit) != 0) {
    walks_gold_ = false;
    return;
  }
  at_ += unit.size();
  unit_ends_.push_back(at_);
}

}  // namespace unitlearn
