// Reading the parameter file.
#ifndef UNITLEARN_APP_PARAMETER_FILE_H_
#define UNITLEARN_APP_PARAMETER_FILE_H_

#include "app/run_state.h"

namespace unitlearn {

// Opens prm98.tmp as file 1, reads every field in order (the preloaded
// lexicon when the flag is exactly 1, the targets when target_count is above
// 0, creating the curve tables), closes it, and derives seed, decay and
// interference from their texts.  A preloaded lexicon of more than 1000
// entries fails with 9 before entry 1001 is read.
void read_parameters(RunState& run);

}  // namespace unitlearn

#endif  // UNITLEARN_APP_PARAMETER_FILE_H_
