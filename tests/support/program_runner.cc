/*
 * Runs the program under test as a child process and collects what it leaves behind. start_program
 * forks, redirects the child's descriptors and returns its process id with the read end of a pipe;
 * finish_program takes that pair, drains the pipe, closes it and reaps the child. run_program does
 * both in turn. The text helpers join lines with CR LF and match captured output against the
 * pattern of a failure report.
 */
#include "support/program_runner.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <stdexcept>

namespace unitlearn::testing {

StartedProgram start_program(const ScratchDir& dir, const std::vector<std::string>& args,
                             const ProcessSetup& setup) {
  // Everything the child needs is made before the fork.
  std::vector<char*> argv;
  // argv holds bare pointers into binary and copies, so neither may be changed once its pointers
  // are taken.
  std::string binary = UNITLEARN_BINARY;
  argv.push_back(binary.data());
  std::vector<std::string> copies = args;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
  pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(dir.path().c_str()) != 0) ::_exit(127);
    int null_in = ::open("/dev/null", O_RDONLY);
    ::dup2(null_in, 0);
    ::dup2(pipe_fds[1], 1);
    ::dup2(pipe_fds[1], 2);
    ::close(pipe_fds[0]);
    // If the parent itself runs with descriptor 0 closed, open can return 0; closing that would
    // undo the redirection, so only descriptors above 2 count as spares.
    if (null_in > 2) ::close(null_in);
    if (pipe_fds[1] > 2) ::close(pipe_fds[1]);
    // Comes after the dup2 calls, which would open these descriptors again.
    for (int fd : setup.closed_fds) ::close(fd);
    for (const ProcessSetup::Limit& limit : setup.limits) {
      const struct rlimit value = {limit.value, limit.value};
      // Status 126 marks a refused limit, while 127 marks a failed chdir or execv.
      if (::setrlimit(limit.resource, &value) != 0) ::_exit(126);
    }
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  return StartedProgram{child, pipe_fds[0]};
}

ProgramResult finish_program(StartedProgram started) {
  ProgramResult result;
  char buffer[4096];
  ssize_t got;
  // The pipe is emptied before waitpid, since a child blocked on a full pipe would never exit. End
  // of file comes only when every write end is closed, the parent's own copy included.
  while ((got = ::read(started.output_fd, buffer, sizeof buffer)) > 0) {
    result.output.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(started.output_fd);
  int status = 0;
  ::waitpid(started.pid, &status, 0);
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.end_signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return result;
}

ProgramResult run_program(const ScratchDir& dir, const std::vector<std::string>& args,
                          const ProcessSetup& setup) {
  return finish_program(start_program(dir, args, setup));
}

std::string parameter_lines(const std::vector<std::string>& fields) {
  std::string text;
  for (const std::string& f : fields) text += f + "\r\n";
  return text;
}

std::string result_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

bool is_failure_report(const std::string& output, const std::string& text) {
  static const std::regex location(
      "\r\n(.*) dans ligne Pas de numéro de ligne dans module KORVAL12 à l'adresse "
      "[0-9A-F]{4}:[0-9A-F]{4}\r\n");
  std::smatch match;
  // regex_match has to cover the whole output, so extra bytes before or after the report make this
  // false.
  return std::regex_match(output, match, location) && match[1] == text;
}

}  // namespace unitlearn::testing
