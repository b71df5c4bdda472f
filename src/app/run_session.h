// One whole run on a host, from the parameter file to the exit status: what
// the program runs in its working directory and the library runs anywhere.
#ifndef UNITLEARN_APP_RUN_SESSION_H_
#define UNITLEARN_APP_RUN_SESSION_H_

#include <functional>

#include "app/program_ending.h"
#include "app/run_state.h"
#include "base/run_events.h"
#include "textio/console.h"
#include "textio/file_host.h"

namespace unitlearn {

// Runs the case whose files are on `host`: the start sequence, the steps
// and the end of the run, then the ending (report, files closed, prompt).
// `events` are the run's own for its duration, on this thread.  Returns the
// exit status.  Every piece of run state is built inside the ending's
// protection, so that running out of memory anywhere ends with 7.  An
// exception from `observer` is rethrown once the files are closed.
int run_session(FileHost& host, Console& console, RunEvents& events, const EndingIO& io,
                RunObserver* observer = nullptr);

// The same protection and ending around `body`, which gets a freshly built
// run state in place of the whole run (the parameter reader reads the
// parameter file alone).
int run_in_session(FileHost& host, Console& console, RunEvents& events, const EndingIO& io,
                   const std::function<void(RunState&)>& body, RunObserver* observer = nullptr);

}  // namespace unitlearn

#endif  // UNITLEARN_APP_RUN_SESSION_H_
