/*
 * Uses the real-time interval timer to request screen refreshes; the signal handler itself draws
 * nothing.
 */
#include "app/screen_refresh.h"

#include <csignal>
#include <sys/time.h>

#include "app/break_handling.h"

namespace unitlearn {

namespace {

constexpr long kRefreshMicroseconds = 40000;

extern "C" void on_refresh_timer(int) {
  if (RunEvents* events = signal_events()) events->request_refresh();
}

// Zero disarms the timer; other values must stay below 1000000, the limit of tv_usec.
void set_refresh_timer(long microseconds) {
  struct itimerval timer = {};
  timer.it_interval.tv_usec = microseconds;
  timer.it_value.tv_usec = microseconds;
  ::setitimer(ITIMER_REAL, &timer, nullptr);
}

}  // namespace

void start_screen_refresh() {
  // The handler goes in first, since an unhandled SIGALRM ends the process.
  install_signal(SIGALRM, on_refresh_timer);
  set_refresh_timer(kRefreshMicroseconds);
}

void stop_screen_refresh() { set_refresh_timer(0); }

}  // namespace unitlearn
