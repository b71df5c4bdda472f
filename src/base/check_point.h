// Check points: where a run notices its events (see run_events.h).
//
// Requests only set flags; the run tests them before each of its elementary
// actions (loop passes, reads, writes) and acts on them there.  Each thread
// runs at most one run at a time; the run's events are the thread's current
// events while it goes on (ActiveRunEvents), so that runs on other threads
// are never touched.  With no current events a check point does nothing.
#ifndef UNITLEARN_BASE_CHECK_POINT_H_
#define UNITLEARN_BASE_CHECK_POINT_H_

#include "base/run_events.h"

namespace unitlearn {

// The events of the run on this thread, or nullptr.  Only ActiveRunEvents
// changes it.
// Initial-exec: read before every elementary action, and the library is
// also linked into a module loaded at run time, where the default model
// would call into the loader at each read.
extern thread_local constinit RunEvents* t_current_run_events
    __attribute__((tls_model("initial-exec")));

inline void check_break() {
  RunEvents* events = t_current_run_events;
  if (events != nullptr && events->pending()) [[unlikely]] events->service();
}

// Makes `events` the thread's current events for the guard's lifetime, and
// restores the previous ones after (a run started from inside another run's
// callback gets its own events).
class ActiveRunEvents {
 public:
  explicit ActiveRunEvents(RunEvents& events) : previous_(t_current_run_events) {
    t_current_run_events = &events;
  }
  ~ActiveRunEvents() { t_current_run_events = previous_; }
  ActiveRunEvents(const ActiveRunEvents&) = delete;
  ActiveRunEvents& operator=(const ActiveRunEvents&) = delete;

 private:
  RunEvents* previous_;
};

}  // namespace unitlearn

#endif  // UNITLEARN_BASE_CHECK_POINT_H_
