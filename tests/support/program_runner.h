// Running the unitlearn program in a scratch directory, as a controlling
// program does, and reading back what it left.
#ifndef UNITLEARN_TESTS_SUPPORT_PROGRAM_RUNNER_H_
#define UNITLEARN_TESTS_SUPPORT_PROGRAM_RUNNER_H_

#include <string>
#include <vector>

#include "support/scratch_dir.h"

namespace unitlearn::testing {

struct ProgramResult {
  int exit_status = -1;  // -1 when the program did not exit normally
  int end_signal = 0;    // the signal that ended it, 0 when it exited
  std::string output;    // what it wrote to standard output
};

// How the program's process is set up beyond its directory: resource
// limits, and standard descriptors left closed, as a hostile or careless
// caller may leave them.
struct ProcessSetup {
  struct Limit {
    int resource;  // RLIMIT_FSIZE, RLIMIT_AS, ...
    unsigned long value;
  };
  std::vector<Limit> limits;    // soft and hard limit alike
  std::vector<int> closed_fds;  // of 0, 1 and 2
};

// Runs the program in `dir` with standard input from /dev/null and standard
// output and error captured (so neither is a terminal).
ProgramResult run_program(const ScratchDir& dir, const std::vector<std::string>& args = {},
                          const ProcessSetup& setup = {});

// A program started in the background, for tests that signal it.
struct StartedProgram {
  int pid = -1;
  int output_fd = -1;  // its standard output and error
};
StartedProgram start_program(const ScratchDir& dir, const std::vector<std::string>& args = {},
                             const ProcessSetup& setup = {});
// Reads its output to the end and waits for it.
ProgramResult finish_program(StartedProgram started);

// Joins parameter-file fields, one a line, each ended by CR LF.
std::string parameter_lines(const std::vector<std::string>& fields);

// Result-file lines: a number line is written " 2 " etc. by the caller;
// this joins lines with CR LF after each.
std::string result_lines(const std::vector<std::string>& lines);

// The report a failure with `text` writes, with any location.
bool is_failure_report(const std::string& output, const std::string& text);

}  // namespace unitlearn::testing

#endif  // UNITLEARN_TESTS_SUPPORT_PROGRAM_RUNNER_H_
