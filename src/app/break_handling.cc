#include "app/break_handling.h"

#include <csignal>
#include <sys/time.h>
#include <utility>

#include "app/terminal.h"
#include "base/check_point.h"

namespace unitlearn {

namespace {

int g_key_fd = -1;
std::function<void()> g_before_wait;
std::function<void()> g_refresh;
volatile std::sig_atomic_t g_refresh_requested = 0;

constexpr long kRefreshMicroseconds = 40000;

extern "C" void on_break_signal(int) { request_break(); }
extern "C" void on_pause_signal(int) { request_pause(); }
extern "C" void on_refresh_timer(int) {
  g_refresh_requested = 1;
  g_event_pending = 1;
}

void service_events() {
  g_event_pending = 0;
  if (g_refresh_requested) {
    g_refresh_requested = 0;
    if (g_refresh) g_refresh();
  }
  if (g_pause_requested) {
    g_pause_requested = 0;
    // A break that came with the pause, or while it waits, ends the pause
    // only.
    g_break_requested = 0;
    if (g_key_fd >= 0) {
      if (g_before_wait) g_before_wait();
      wait_for_key(g_key_fd, false);
    }
    g_break_requested = 0;
    return;
  }
  if (g_break_requested) {
    g_break_requested = 0;
    if (g_key_fd >= 0) discard_typed_ahead(g_key_fd);
    throw BreakRequest{};
  }
}

void install(int signal_number, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a key wait must return when a break arrives; every
  // other read and write retries on EINTR.
  action.sa_flags = 0;
  ::sigaction(signal_number, &action, nullptr);
}

void set_refresh_timer(long microseconds) {
  struct itimerval timer = {};
  timer.it_interval.tv_usec = microseconds;
  timer.it_value.tv_usec = microseconds;
  ::setitimer(ITIMER_REAL, &timer, nullptr);
}

}  // namespace

void start_screen_refresh(std::function<void()> refresh) {
  g_refresh = std::move(refresh);
  install(SIGALRM, on_refresh_timer);
  set_refresh_timer(kRefreshMicroseconds);
}

void stop_screen_refresh() {
  set_refresh_timer(0);
  g_refresh = nullptr;
}

void install_break_handling(int key_fd, std::function<void()> before_wait) {
  g_key_fd = key_fd;
  g_before_wait = std::move(before_wait);
  set_event_service(service_events);
  install(SIGINT, on_break_signal);
  install(SIGTERM, on_break_signal);
  install(SIGTSTP, on_pause_signal);
  // A closed pipe on standard output must not kill the run before its files
  // are closed.
  install(SIGPIPE, SIG_IGN);
}

}  // namespace unitlearn
