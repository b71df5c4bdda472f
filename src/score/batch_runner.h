// Batches of a study's runs made and scored on worker threads of their own,
// each batch handed back whole as its columns, in the order the batches were
// added.
//
// Workers take runs one at a time, from the oldest batch with runs left, so
// that every thread stays busy to the study's last run whatever the size of
// its batches; the worker that ends a batch's last run lays out its columns.
// The caller (one thread) adds batches ahead of what it takes, which bounds
// what waits in memory.
//
// Threads: started by the first add(), on the calling thread, each one
// taking its first run as it starts (a thread started by a worker would
// wait for that worker's processor: 4-8 ms, measured).  Between batches
// they wait, and a runner may be kept for batch after batch, study after
// study (each batch with its own stop): an idle thread woken goes to an
// idle processor, where a new one may wait behind its starter.  A thread's
// stack is 1 MiB (a run uses a few tens of KiB): the C library keeps the
// stacks of ended threads for the next ones up to a total that eight
// default-sized (8 MiB) stacks exceed, and unmaps the others as the
// threads are joined, on the joining thread.
//
// Lifetime: every thread has ended when cancel() or the destructor returns
// (they use the runner).  In a child process made by fork() the threads do
// not exist: there the destructor only lets go of them, without waiting.
//
// Thread safety: add, take and cancel are for one caller thread at a time;
// the workers share nothing else with it.
#ifndef UNITLEARN_SCORE_BATCH_RUNNER_H_
#define UNITLEARN_SCORE_BATCH_RUNNER_H_

#include <pthread.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "score/batch_columns.h"
#include "score/run_scoring.h"

namespace unitlearn {

struct ScoringBatch {
  std::shared_ptr<const ScoringCondition> condition;
  std::vector<ScoringJob> jobs;
  std::vector<std::int64_t> run_numbers;  // one a job
  // The stop this batch's runs heed (null: the runner's own), ending them
  // as a break does; it must outlive them (until the batch is taken, or the
  // runner cancelled).  A runner kept from study to study is given each
  // study's stop this way.
  const StopSource* stop = nullptr;
};

class BatchRunner {
 public:
  // A runner of `threads` workers (at least one; see the notes above).
  // `stop`, when given, must outlive the runner; it ends the runs as a break
  // does.
  explicit BatchRunner(std::size_t threads, const StopSource* stop = nullptr);
  BatchRunner(const BatchRunner&) = delete;
  BatchRunner& operator=(const BatchRunner&) = delete;
  // Cancels what has not started and waits for the runs under way.
  ~BatchRunner();

  // Queues a batch.  Throws std::invalid_argument unless it has one run
  // number a job and a condition, std::logic_error after cancel(), and
  // std::system_error when the first add cannot start a single thread (the
  // batch is then not queued; more threads that cannot start are done
  // without: fewer threads, the same columns).
  void add(ScoringBatch batch);

  // The columns of the oldest batch not yet taken, once all its runs are
  // made, or nothing when `wait` passes first (so that the caller can look
  // at its own signals).  Rethrows what a run of that batch threw.
  // Precondition: pending() > 0.
  std::optional<BatchColumns> take(std::chrono::milliseconds wait);

  // Batches added and not yet taken.
  std::size_t pending() const { return batches_.size(); }

  // No run starts after this; the runs under way end, then the threads.
  // Batches not taken are dropped.
  void cancel();

 private:
  struct Batch {
    ScoringBatch input;
    std::vector<RunScores> runs;
    std::size_t next = 0;  // the next run to start
    std::size_t made = 0;  // runs ended
    bool ready = false;    // made == size and the columns laid out
    BatchColumns columns;
    std::exception_ptr error;
  };

  static void* entry(void* runner) noexcept;
  // The workers, at the first add.
  void start();
  void work();
  // Under the mutex: the batch and run a worker takes next, or null.
  Batch* next_run(std::size_t& run);
  void end_run(Batch& batch, std::size_t run, RunScores scores, std::exception_ptr error);

  // What the workers wait on, kept apart: in a child made by fork() it is
  // never destroyed (a condition variable that had waiters in the parent
  // would wait for them there forever).
  struct Sync {
    std::mutex mutex;
    std::condition_variable work_ready;   // a run to start, or the end
    std::condition_variable batch_ready;  // the oldest batch may be ready
  };

  const StopSource* stop_;
  const pid_t owner_;  // the process whose threads these are
  std::unique_ptr<Sync> sync_ = std::make_unique<Sync>();
  // Under sync_->mutex from here on.
  // A deque keeps the batches where they are while others are added and
  // the oldest taken: workers hold references to them without the mutex.
  std::deque<Batch> batches_;
  bool cancelled_ = false;
  // The caller's alone.
  const std::size_t threads_;
  std::vector<pthread_t> workers_;  // started
};

}  // namespace unitlearn

#endif  // UNITLEARN_SCORE_BATCH_RUNNER_H_
