/*
 * Numbers the steps with a column counter that starts at 1 and moves on only after the closing
 * step has taken its number.
 */
#include "score/tenths.h"

#include "report/learning_curves.h"

namespace unitlearn {

std::vector<long> step_tenths(const std::vector<float>& chars_read, float stream_length) {
  std::vector<long> tenths;
  tenths.reserve(chars_read.size());
  long column = 1;
  for (float read : chars_read) {
    tenths.push_back(column);
    if (closes_column(read, stream_length, static_cast<float>(column))) ++column;
  }
  return tenths;
}

}  // namespace unitlearn
