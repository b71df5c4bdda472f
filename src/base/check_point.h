// Check points: where the run notices a break or a pause request.
//
// The signal handlers only set flags; the run tests one flag before each of
// its elementary actions (loop passes, reads, writes) and acts on the event
// there, so at most one such action passes between a request and its effect.
#ifndef UNITLEARN_BASE_CHECK_POINT_H_
#define UNITLEARN_BASE_CHECK_POINT_H_

#include <csignal>

namespace unitlearn {

// Nonzero while a break or pause request waits for the next check point.
extern volatile std::sig_atomic_t g_event_pending;
extern volatile std::sig_atomic_t g_break_requested;
extern volatile std::sig_atomic_t g_pause_requested;

// What a break request throws from a check point; handled at the top.
struct BreakRequest {};

// Called at a check point when an event is pending.  The default throws
// BreakRequest for a break and ignores a pause; the program installs its
// own, which also waits for a key on a pause.
using EventService = void (*)();
void set_event_service(EventService service);
void service_pending_events();

inline void check_break() {
  if (g_event_pending) [[unlikely]] service_pending_events();
}

// Sets the flags as the signal handlers do (async-signal-safe).
void request_break();
void request_pause();

}  // namespace unitlearn

#endif  // UNITLEARN_BASE_CHECK_POINT_H_
