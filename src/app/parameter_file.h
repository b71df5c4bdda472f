// Reading the parameter file.
#ifndef UNITLEARN_APP_PARAMETER_FILE_H_
#define UNITLEARN_APP_PARAMETER_FILE_H_

#include <cstddef>
#include <vector>

#include "app/run_state.h"

namespace unitlearn {

// One field as read, for a caller that reports what a parameter file holds.
struct FieldRecord {
  const char* name;        // e.g. "data_file", "unit", "target"
  int index;               // the entry's or target's number; 0 for the others
  bool is_number;
  float number;            // a number field's value
  Text text;               // a text field's text
  std::size_t end_offset;  // bytes of the file read once the field was read
};
using ParameterLog = std::vector<FieldRecord>;

// Opens prm98.tmp as file 1, reads every field in order (the preloaded
// lexicon when the flag is exactly 1, the targets when target_count is above
// 0, creating the curve tables), closes it, and derives seed, decay and
// interference from their texts.  A preloaded lexicon of more than 1000
// entries fails with 9 before entry 1001 is read.
// Each field read is added to `log`, if given, as soon as it is read.
void read_parameters(RunState& run, ParameterLog* log = nullptr);

}  // namespace unitlearn

#endif  // UNITLEARN_APP_PARAMETER_FILE_H_
