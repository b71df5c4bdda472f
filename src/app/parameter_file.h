// Reading the parameter file.
#ifndef UNITLEARN_APP_PARAMETER_FILE_H_
#define UNITLEARN_APP_PARAMETER_FILE_H_

#include <cstddef>
#include <vector>

#include "app/run_state.h"
#include "unitlearn/unitlearn.h"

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

// Fails with 6 ("Dépassement de capacité": the count of characters read
// would overflow its exact range) when stream_length lies above
// kLongestStream (the public header's).  Past 2^24 a single count of
// characters stands still: a longer stream_length would never be reached,
// and the run would read the whole data file, then fail with 62.
// 16,777,217 is read as the single 16,777,216 and passes; the first value
// refused is 16,777,218.  Call once the parameters are read, before the
// data file is opened.
void refuse_unreachable_stream_length(const RunParameters& parameters);

}  // namespace unitlearn

#endif  // UNITLEARN_APP_PARAMETER_FILE_H_
