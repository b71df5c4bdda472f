#include "base/run_events.h"

namespace unitlearn {

void RunEvents::end_run(bool stop) {
  if (hooks_.before_break) hooks_.before_break();
  throw BreakRequest{stop};
}

void RunEvents::service() {
  unsigned taken = requests_.exchange(0, std::memory_order_relaxed);
  if ((taken & kRefresh) != 0 && hooks_.refresh) hooks_.refresh();
  if ((taken & kStop) != 0) end_run(true);
  if ((taken & kPause) != 0) {
    if (hooks_.pause_wait) hooks_.pause_wait();
    // A break that came with the pause, or while it waited, ends the pause
    // only; a stop that came while it waited ends the run, and is taken
    // (left pending, it would end the exit prompt's wait at once).
    unsigned during =
        requests_.fetch_and(~(kBreak | kPause | kStop), std::memory_order_relaxed);
    if ((during & kStop) != 0) end_run(true);
    return;
  }
  if ((taken & kBreak) != 0) end_run(false);
}

}  // namespace unitlearn
