// The run driver: the start sequence, the step loop and the end of the run.
#ifndef UNITLEARN_APP_RUN_DRIVER_H_
#define UNITLEARN_APP_RUN_DRIVER_H_

#include "app/run_state.h"

namespace unitlearn {

// The whole run up to and including the closing of the result file.  Any
// failure is raised to the caller, which ends the program.
void run(RunState& run);

}  // namespace unitlearn

#endif  // UNITLEARN_APP_RUN_DRIVER_H_
