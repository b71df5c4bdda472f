// The one place where a run ends: normally, through a failure, or through a
// break.  It writes the report, closes every file, prompts on a console and
// gives the exit status.
#ifndef UNITLEARN_APP_PROGRAM_ENDING_H_
#define UNITLEARN_APP_PROGRAM_ENDING_H_

#include <functional>
#include <string_view>

#include "textio/file_set.h"

namespace unitlearn {

// What the ending needs from the outside world.
struct EndingIO {
  // Writes bytes to standard output.
  std::function<void(std::string_view)> write_output;
  // Sends whatever the console still holds to the screen, so that the report
  // lands under the progress lines.
  std::function<void()> flush_console;
  // True when standard input and standard output are both terminals.
  bool console_input_output = false;
  // Discards typed-ahead keys, then waits for one key without echo.
  std::function<void()> wait_for_key;
};

// Runs `body` and ends the run: a normal end closes every file; a Failure
// is reported, then every file is closed; a break writes "*Rupture*", then
// every file is closed.  A failure while closing is reported too and the
// closing goes on.  After a failure or a break (not a stop) the exit prompt
// follows when the console is used; a stop during the prompt ends its wait.
// Returns the exit status: 0 for a normal end, the failure's code after a
// failure, 130 after a break.
int run_and_end(FileSet& files, const EndingIO& io, const std::function<void()>& body);

}  // namespace unitlearn

#endif  // UNITLEARN_APP_PROGRAM_ENDING_H_
