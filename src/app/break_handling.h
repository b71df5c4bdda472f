// The program's signals, turned into requests on its run's events.
//
// SIGINT (Ctrl+C) is a break request and SIGTERM a stop request: at the
// next check point the run writes "*Rupture*" and ends.  SIGTSTP (Ctrl+Z)
// is the pause: at the next check point the run waits for one key on the
// terminal; a break while paused only ends the pause, a stop ends the run.
// After a stop the program ends without its exit prompt, and a stop during
// the prompt ends the wait: SIGTERM always ends the program.
#ifndef UNITLEARN_APP_BREAK_HANDLING_H_
#define UNITLEARN_APP_BREAK_HANDLING_H_

#include <functional>

#include "base/run_events.h"

namespace unitlearn {

// The events the program's signals go to.  Set once by the program's main,
// before any handler is installed; read only by the signal handlers.
RunEvents* signal_events();

// Installs the signal handlers, sending their requests to `events`, which
// must live until the program ends, and sets the events' hooks: a pause
// waits for a key on the terminal `key_fd` (-1: no terminal, a pause is
// ignored), after `before_wait` (to bring the screen up to date); a break
// drops the keys typed ahead there.  `refresh` brings the screen up to date
// on a refresh request.
void install_break_handling(RunEvents& events, int key_fd, std::function<void()> before_wait,
                            std::function<void()> refresh);

// Installs `handler` for `signal_number` without SA_RESTART: a slow read
// must return to a check point.
void install_signal(int signal_number, void (*handler)(int));

}  // namespace unitlearn

#endif  // UNITLEARN_APP_BREAK_HANDLING_H_
