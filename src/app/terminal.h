// The terminal: where the console's bytes go and where keys come from.
#ifndef UNITLEARN_APP_TERMINAL_H_
#define UNITLEARN_APP_TERMINAL_H_

#include <termios.h>

#include "base/run_events.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace unitlearn {

bool is_terminal(int fd);

// Rows of the terminal on `fd`, or 25 when it cannot tell.
int terminal_rows(int fd);

// Console output held back so that a run does not spend its time in
// terminal writes: every step repaints the same two lines, and only the
// latest painting needs to reach the screen.  A complete painting that a
// later complete one repaints before anything was flushed is dropped; a
// painting cut short (by a break) is sent over the last complete one, as
// it would stand on a screen that had received every byte.  The owner
// flushes regularly (a timer) and always before anything else reaches the
// terminal.
class ScreenOutput {
 public:
  explicit ScreenOutput(int fd) : fd_(fd) {}
  ~ScreenOutput() { flush(); }

  void write(std::string_view bytes);
  void begin_frame();
  // The painting begun last is complete: the complete one before it, still
  // held, is dropped.
  void end_frame();
  void flush();

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  // Past this much held output (no flush for a long time), write it out.
  static constexpr std::size_t kMaxPending = 1 << 20;

  int fd_;
  std::string pending_;
  std::size_t frame_start_ = kNone;     // the painting under way
  std::size_t complete_start_ = kNone;  // the last complete painting held
  std::size_t complete_end_ = kNone;
};

// Waits for one key on the terminal `fd`, not echoed and consumed (a key
// that sends several bytes is consumed whole).  When `discard_typed_ahead`
// is set, keys typed before the call are dropped first.  A break or a stop
// request on `events` (if any), pending at the call or made during the
// wait, ends it within 50 ms; the request stays for its owner to act on.
void wait_for_key(int fd, bool discard_typed_ahead, const RunEvents* events);

// Drops keys typed ahead on the terminal `fd`.
void discard_typed_ahead(int fd);

// Keeps the terminal `fd` (-1: none) from echoing keys while the run
// draws: the terminal would show Ctrl+C as "^C" before "*Rupture*", and an
// echo can land in the middle of the progress output.  Keys stay unshown,
// as a run reads none of them before a pause or the exit prompt.  Nothing
// changes for a program in the background, which may not set the modes.
// The modes in force before come back with restore() or at destruction.
class KeyEchoOff {
 public:
  explicit KeyEchoOff(int fd);
  ~KeyEchoOff() { restore(); }
  KeyEchoOff(const KeyEchoOff&) = delete;
  KeyEchoOff& operator=(const KeyEchoOff&) = delete;

  void restore();

 private:
  int fd_ = -1;
  struct termios saved_ = {};
};

}  // namespace unitlearn

#endif  // UNITLEARN_APP_TERMINAL_H_
