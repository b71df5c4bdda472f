/*
 * Drives the program through a pseudo-terminal and observes it from outside. The constructor forks
 * the child onto the terminal; after that, pump is the one place that reads its output, feeds the
 * screen and notices its end. The waiting methods call pump in short slices until a condition or a
 * deadline is met, so the screen and the exit status advance only during such a wait. The
 * remaining queries look at the terminal's modes and at the child's entries under /proc.
 */
#include "support/pty_program.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <stdexcept>

namespace unitlearn::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Short enough that a condition is seen soon after it starts to hold.
constexpr std::chrono::milliseconds kPollSlice{20};

}  // namespace

PtyProgram::PtyProgram(const ScratchDir& dir, const std::string& preamble) {
  // Everything the child needs is made before the fork.
  std::string binary = UNITLEARN_BINARY;
  std::string directory = dir.path();
  char* argv[] = {binary.data(), nullptr};
  struct winsize size = {};
  size.ws_row = Screen::kRows;
  size.ws_col = Screen::kColumns;

  // Returns in both processes: 0 in the child, whose descriptors 0, 1 and 2 are then the new
  // terminal, and the child's id in the parent, where master_ is the controlling side.
  child_ = ::forkpty(&master_, nullptr, nullptr, &size);
  if (child_ < 0) throw std::runtime_error("forkpty failed");
  if (child_ == 0) {
    if (::chdir(directory.c_str()) != 0) ::_exit(127);
    // The child writes the preamble itself before the exec, so these bytes precede all of the
    // program's own and end up in output_ and screen_ too.
    std::string_view rest = preamble;
    while (!rest.empty()) {
      ssize_t put = ::write(STDOUT_FILENO, rest.data(), rest.size());
      if (put <= 0) ::_exit(127);
      rest.remove_prefix(static_cast<std::size_t>(put));
    }
    ::execv(binary.c_str(), argv);
    ::_exit(127);
  }
}

PtyProgram::~PtyProgram() {
  // A reaped id may be given to another process, so it is neither signalled nor waited for again.
  if (!reaped_) {
    ::kill(child_, SIGKILL);
    ::waitpid(child_, nullptr, 0);
  }
  ::close(master_);
}

void PtyProgram::send(std::string_view keys) {
  while (!keys.empty()) {
    ssize_t put = ::write(master_, keys.data(), keys.size());
    if (put < 0 && errno == EINTR) continue;
    // The terminal is gone once the program has ended: nothing to type to.
    if (put <= 0) return;
    keys.remove_prefix(static_cast<std::size_t>(put));
  }
}

void PtyProgram::send_signal(int number) {
  if (!reaped_) ::kill(child_, number);
}

void PtyProgram::pump(std::chrono::milliseconds timeout) {
  // The end of output and the end of the process are tracked apart, because output can still be
  // queued after the child has exited. Once drained, a poll on no descriptors is just a sleep,
  // which keeps the callers' loops from spinning until the child is reaped.
  if (!drained_) {
    struct pollfd ready = {master_, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(timeout.count())) > 0) {
      char buffer[4096];
      ssize_t got = ::read(master_, buffer, sizeof buffer);
      if (got > 0) {
        std::string_view bytes(buffer, static_cast<std::size_t>(got));
        output_ += bytes;
        screen_.feed(bytes);
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        // EIO: every holder of the terminal's other side has closed it.
        drained_ = true;
      }
    }
  } else if (!reaped_) {
    ::poll(nullptr, 0, static_cast<int>(timeout.count()));
  }
  if (!reaped_) {
    int status = 0;
    if (::waitpid(child_, &status, WNOHANG) == child_) {
      reaped_ = true;
      exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
  }
}

bool PtyProgram::wait_until(const std::function<bool()>& condition,
                            std::chrono::milliseconds deadline) {
  const Clock::time_point end = Clock::now() + deadline;
  // The condition is tested before the clock, so one that already holds succeeds even with a
  // deadline of zero.
  while (!condition()) {
    if (Clock::now() >= end) return false;
    pump(kPollSlice);
  }
  return true;
}

void PtyProgram::watch_for(std::chrono::milliseconds period) {
  const Clock::time_point end = Clock::now() + period;
  while (Clock::now() < end) pump(kPollSlice);
}

bool PtyProgram::wait_for_exit(std::chrono::milliseconds deadline) {
  return wait_until([this] { return reaped_ && drained_; }, deadline);
}

bool PtyProgram::waiting_for_key() const {
  // Asked on the controlling side, the terminal's modes are those that the
  // program set on its side.
  struct termios modes;
  if (::tcgetattr(master_, &modes) != 0) return false;
  return (modes.c_lflag & (ECHO | ICANON)) == 0;
}

bool PtyProgram::echoes_keys() const {
  struct termios modes;
  return ::tcgetattr(master_, &modes) == 0 && (modes.c_lflag & ECHO) != 0;
}

bool PtyProgram::blocked_reading(const std::string& path) const {
  if (reaped_) return false;
  // The system call a sleeping process is in, with its arguments: "running"
  // while it runs.
  const std::string process = "/proc/" + std::to_string(child_);
  std::ifstream call(process + "/syscall");
  long number = -1;
  std::string descriptor;
  // For a running process the first word is no number, so the extraction fails and the answer is
  // false. Otherwise the descriptor is the call's first argument in hexadecimal, such as 0x3.
  if (!(call >> number >> descriptor) || number != SYS_read) return false;
  struct stat read_from, wanted;
  // stat follows the link to the open file itself; device and inode then identify it whatever name
  // it was opened by.
  const std::string link = process + "/fd/" + std::to_string(std::stol(descriptor, nullptr, 16));
  return ::stat(link.c_str(), &read_from) == 0 && ::stat(path.c_str(), &wanted) == 0 &&
         read_from.st_dev == wanted.st_dev && read_from.st_ino == wanted.st_ino;
}

long PtyProgram::sleeps() const {
  std::ifstream status("/proc/" + std::to_string(child_) + "/status");
  const std::string key = "voluntary_ctxt_switches:";
  for (std::string line; std::getline(status, line);) {
    // The number follows the key after blanks, which stol skips; -1 means that the line could not
    // be found.
    if (line.starts_with(key)) return std::stol(line.substr(key.size()));
  }
  return -1;
}

}  // namespace unitlearn::testing
