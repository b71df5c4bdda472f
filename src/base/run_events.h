// The events of one run: requests to break, stop, pause or refresh the
// screen, and what the run does with them at its next check point.
//
// Who may touch what:
//   - the request_* calls: anyone, from any thread and from signal handlers
//     (each is one lock-free atomic operation);
//   - set_hooks(): the run's owner, before the run starts; never while it
//     goes on;
//   - service(): the run's own thread, at a check point (check_break()).
// A break and a stop both end the run by throwing BreakRequest from the
// check point; they differ while the run is paused (a break then ends the
// pause only, a stop ends the run) and at the ending (after a stop nobody
// waits for a key).
#ifndef UNITLEARN_BASE_RUN_EVENTS_H_
#define UNITLEARN_BASE_RUN_EVENTS_H_

#include <atomic>
#include <functional>

namespace unitlearn {

// What a break or a stop throws from a check point; handled at the top.
struct BreakRequest {
  // True for a stop (SIGTERM, a caller's StopSource): it comes from a
  // program or a person typing `kill`, not from the keyboard, so the ending
  // does not wait for a key.
  bool stop = false;
};

class RunEvents {
 public:
  struct Hooks {
    // Brings the screen up to date (a refresh request).
    std::function<void()> refresh;
    // Waits for a key during a pause; must return as soon as interrupting()
    // turns true.  None: a pause is ignored.
    std::function<void()> pause_wait;
    // Runs before a break or a stop ends the run (drops typed-ahead keys).
    std::function<void()> before_break;
  };

  RunEvents() = default;
  RunEvents(const RunEvents&) = delete;
  RunEvents& operator=(const RunEvents&) = delete;

  void request_break() noexcept { raise(kBreak); }
  void request_stop() noexcept { raise(kStop); }
  void request_pause() noexcept { raise(kPause); }
  void request_refresh() noexcept { raise(kRefresh); }

  void set_hooks(Hooks hooks) { hooks_ = std::move(hooks); }

  // True while a request waits for the next check point.  One load: this
  // is tested before every elementary action of the run.
  bool pending() const noexcept { return requests_.load(std::memory_order_relaxed) != 0; }

  // True while a break or a stop waits: a pause's wait ends on it.
  bool interrupting() const noexcept {
    return (requests_.load(std::memory_order_relaxed) & (kBreak | kStop)) != 0;
  }

  // Acts on what is pending: a refresh calls its hook; a stop throws; a
  // pause waits (a break during it, or with it, ends the pause only; a stop
  // ends the run); a break throws.
  void service();

 private:
  static constexpr unsigned kBreak = 1;
  static constexpr unsigned kStop = 2;
  static constexpr unsigned kPause = 4;
  static constexpr unsigned kRefresh = 8;

  void raise(unsigned request) noexcept {
    requests_.fetch_or(request, std::memory_order_relaxed);
  }
  [[noreturn]] void end_run(bool stop);

  static_assert(std::atomic<unsigned>::is_always_lock_free, "requests come from signal handlers");
  std::atomic<unsigned> requests_{0};
  Hooks hooks_;
};

}  // namespace unitlearn

#endif  // UNITLEARN_BASE_RUN_EVENTS_H_
