#include "score/percept_record.h"

#include <string_view>

namespace unitlearn {

void PerceptRecord::record(const StepView& step) {
  chars_read_.push_back(step.chars_read);
  const std::size_t units = step.percept_unit_count();
  if (gold_ != nullptr && walks_gold_) {
    const std::string& text = gold_->text();
    for (std::size_t k = 0; k < units; ++k) {
      std::string_view unit = step.percept_unit(k);
      if (unit.empty() || unit.back() != '/' || text.size() - at_ < unit.size() ||
          text.compare(at_, unit.size(), unit) != 0) {
        walks_gold_ = false;
        break;
      }
      at_ += unit.size();
      unit_ends_.push_back(at_);
    }
  }
  step_ends_.push_back((step_ends_.empty() ? 0 : step_ends_.back()) + units);
}

}  // namespace unitlearn
