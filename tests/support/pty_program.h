// Running the unitlearn program on a pseudo-terminal of 25 rows × 80
// columns, as a person at a terminal would: keys go in, the screen is
// watched.
#ifndef UNITLEARN_TESTS_SUPPORT_PTY_PROGRAM_H_
#define UNITLEARN_TESTS_SUPPORT_PTY_PROGRAM_H_

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "support/program_runner.h"
#include "support/screen.h"

namespace unitlearn::testing {

// Long enough for the sanitizer build on a loaded machine; conditions are
// polled, so a passing wait ends as soon as its condition holds.
inline constexpr std::chrono::milliseconds kScreenDeadline{20000};

class PtyProgram {
 public:
  // Starts the program in `dir` with standard input, output and error on
  // a new terminal.  `preamble` is written to that terminal first, as a
  // shell would have left it.
  explicit PtyProgram(const ScratchDir& dir, const std::string& preamble = "");
  // Kills the program if it still runs.
  ~PtyProgram();
  PtyProgram(const PtyProgram&) = delete;
  PtyProgram& operator=(const PtyProgram&) = delete;

  // Types `keys` on the terminal (control characters raise their signals).
  void send(std::string_view keys);
  // Sends the signal `number` to the program, as a controlling program would.
  void send_signal(int number);

  // Reads what the program writes, feeding the screen, until `condition`
  // holds (true) or `deadline` has passed (false).
  bool wait_until(const std::function<bool()>& condition,
                  std::chrono::milliseconds deadline = kScreenDeadline);
  // Keeps reading for `period`: for checking that nothing happens.
  void watch_for(std::chrono::milliseconds period);
  // Waits for the program's end and for the last of its output.
  bool wait_for_exit(std::chrono::milliseconds deadline = kScreenDeadline);

  bool running() const { return !reaped_; }
  // The exit status, or -1 while it runs or when a signal ended it.
  int exit_status() const { return exit_status_; }
  // True while the terminal neither echoes keys nor edits lines: the
  // program is waiting for a single key.
  bool waiting_for_key() const;
  // True while the terminal shows the keys typed on it.
  bool echoes_keys() const;
  // True while the program sleeps in a read of the file at `path` (a named
  // pipe that the test feeds): it stands still at a known point of its run
  // until more data comes.
  bool blocked_reading(const std::string& path) const;
  // How often the program has gone to sleep so far: a program asleep in a
  // read that a signal wakes sleeps once more after its handler ran.
  long sleeps() const;

  const Screen& screen() const { return screen_; }
  // Every byte the program wrote to the terminal so far.
  const std::string& output() const { return output_; }

 private:
  // Reads for at most `timeout`, and notices the program's end.
  void pump(std::chrono::milliseconds timeout);

  int master_ = -1;
  pid_t child_ = -1;
  bool reaped_ = false;
  bool drained_ = false;
  int exit_status_ = -1;
  Screen screen_;
  std::string output_;
};

}  // namespace unitlearn::testing

#endif  // UNITLEARN_TESTS_SUPPORT_PTY_PROGRAM_H_
