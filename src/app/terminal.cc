#include "app/terminal.h"

#include <cerrno>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "textio/host_calls.h"

namespace unitlearn {

namespace {

// How long a key wait sleeps before it looks at the run's requests again.
constexpr int kKeyPollMs = 50;

// The refresh timer's signal may interrupt a change of modes; it is retried.
int set_modes(int fd, int when, const struct termios* modes) {
  int result;
  do {
    result = ::tcsetattr(fd, when, modes);
  } while (result != 0 && errno == EINTR);
  return result;
}

}  // namespace

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

int terminal_rows(int fd) {
  struct winsize size;
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0) return size.ws_row;
  return 25;
}

void ScreenOutput::write(std::string_view bytes) {
  pending_ += bytes;
  if (pending_.size() > kMaxPending) flush();
}

void ScreenOutput::begin_frame() { frame_start_ = pending_.size(); }

void ScreenOutput::end_frame() {
  // A painting partly flushed already cannot be dropped later.
  if (frame_start_ == kNone) return;
  if (complete_start_ != kNone) {
    std::size_t dropped = complete_end_ - complete_start_;
    pending_.erase(complete_start_, dropped);
    frame_start_ -= dropped;
  }
  complete_start_ = frame_start_;
  complete_end_ = pending_.size();
  frame_start_ = kNone;
}

void ScreenOutput::flush() {
  frame_start_ = complete_start_ = complete_end_ = kNone;
  if (pending_.empty()) return;
  write_all(fd_, pending_);
  pending_.clear();
}

void discard_typed_ahead(int fd) { ::tcflush(fd, TCIFLUSH); }

KeyEchoOff::KeyEchoOff(int fd) {
  if (fd < 0 || ::tcgetpgrp(fd) != ::getpgrp() || ::tcgetattr(fd, &saved_) != 0) return;
  struct termios quiet = saved_;
  quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
  if (set_modes(fd, TCSANOW, &quiet) == 0) fd_ = fd;
}

void KeyEchoOff::restore() {
  if (fd_ < 0) return;
  set_modes(fd_, TCSANOW, &saved_);
  fd_ = -1;
}

void wait_for_key(int fd, bool discard_typed_ahead_first, const RunEvents* events) {
  struct termios saved;
  bool raw = ::tcgetattr(fd, &saved) == 0;
  if (raw) {
    struct termios quiet = saved;
    quiet.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    quiet.c_cc[VMIN] = 1;
    quiet.c_cc[VTIME] = 0;
    set_modes(fd, TCSANOW, &quiet);
  }
  if (discard_typed_ahead_first) discard_typed_ahead(fd);
  // The requests are looked at before every wait and at least every
  // kKeyPollMs: a signal that came just before the wait began (where a
  // plain read would sleep on) still ends it.
  while (events == nullptr || !events->interrupting()) {
    struct pollfd ready = {fd, POLLIN, 0};
    int polled = ::poll(&ready, 1, kKeyPollMs);
    if (polled == 0 || (polled < 0 && errno == EINTR)) continue;
    if (polled < 0) break;
    unsigned char key[32];
    ssize_t got = ::read(fd, key, sizeof key);
    if (got < 0 && errno == EINTR) continue;
    break;
  }
  if (raw) set_modes(fd, TCSANOW, &saved);
}

}  // namespace unitlearn
