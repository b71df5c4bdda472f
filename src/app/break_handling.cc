#include "app/break_handling.h"

#include <atomic>
#include <csignal>
#include <utility>

#include "app/terminal.h"

namespace unitlearn {

namespace {

// The program's run, for the signal handlers: set by install_break_handling
// (from main, once, before the handlers exist), read by the handlers only.
std::atomic<RunEvents*> g_signal_events{nullptr};
static_assert(std::atomic<RunEvents*>::is_always_lock_free, "read from signal handlers");

extern "C" void on_break_signal(int) {
  if (RunEvents* events = g_signal_events.load()) events->request_break();
}
extern "C" void on_stop_signal(int) {
  if (RunEvents* events = g_signal_events.load()) events->request_stop();
}
extern "C" void on_pause_signal(int) {
  if (RunEvents* events = g_signal_events.load()) events->request_pause();
}

}  // namespace

RunEvents* signal_events() { return g_signal_events.load(); }

void install_signal(int signal_number, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a key wait must return when a break arrives; every
  // other read and write retries on EINTR (textio/host_calls.h).
  action.sa_flags = 0;
  ::sigaction(signal_number, &action, nullptr);
}

void install_break_handling(RunEvents& events, int key_fd, std::function<void()> before_wait,
                            std::function<void()> refresh) {
  RunEvents::Hooks hooks;
  hooks.refresh = std::move(refresh);
  if (key_fd >= 0) {
    hooks.pause_wait = [key_fd, &events, before_wait = std::move(before_wait)] {
      if (before_wait) before_wait();
      wait_for_key(key_fd, false, &events);
    };
    hooks.before_break = [key_fd] { discard_typed_ahead(key_fd); };
  }
  events.set_hooks(std::move(hooks));
  g_signal_events.store(&events);
  install_signal(SIGINT, on_break_signal);
  install_signal(SIGTERM, on_stop_signal);
  install_signal(SIGTSTP, on_pause_signal);
  // A closed pipe on standard output must not kill the run before its files
  // are closed.
  install_signal(SIGPIPE, SIG_IGN);
  // Nor must a file-size limit: the write that passes it then fails, and the
  // run ends with that failure.
  install_signal(SIGXFSZ, SIG_IGN);
}

}  // namespace unitlearn
