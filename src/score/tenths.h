// The tenth of the stream each step belongs to, by the learning curves' own
// cut (closes_column in report/learning_curves.h).
#ifndef UNITLEARN_SCORE_TENTHS_H_
#define UNITLEARN_SCORE_TENTHS_H_

#include <vector>

namespace unitlearn {

// For each step's characters read, in order, its tenth (1 to 10): a step
// that closes a column is that tenth's last.
std::vector<long> step_tenths(const std::vector<float>& chars_read, float stream_length);

}  // namespace unitlearn

#endif  // UNITLEARN_SCORE_TENTHS_H_
