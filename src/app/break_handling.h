// Break and pause requests from the terminal.
//
// SIGINT (Ctrl+C) and SIGTERM are the break request: at the next check point
// the run writes "*Rupture*" and ends.  SIGTSTP (Ctrl+Z) is the pause: at
// the next check point the run waits for one key on the terminal; a break
// while paused only ends the pause.
#ifndef UNITLEARN_APP_BREAK_HANDLING_H_
#define UNITLEARN_APP_BREAK_HANDLING_H_

#include <functional>

namespace unitlearn {

// Installs the signal handlers and the check point service.  `key_fd` is
// the terminal that a pause reads its key from (-1: no terminal, a pause
// is ignored); `before_wait` runs before a pause waits (to bring the screen
// up to date).
void install_break_handling(int key_fd, std::function<void()> before_wait);

// Calls `refresh` at a check point every 40 ms or so (a timer), to bring
// the screen up to date; stop_screen_refresh() ends it.
void start_screen_refresh(std::function<void()> refresh);
void stop_screen_refresh();

}  // namespace unitlearn

#endif  // UNITLEARN_APP_BREAK_HANDLING_H_
