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
// Thread safety: add, take and cancel are for one caller thread; the
// workers share nothing else with it.
#ifndef UNITLEARN_SCORE_BATCH_RUNNER_H_
#define UNITLEARN_SCORE_BATCH_RUNNER_H_

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "score/batch_columns.h"
#include "score/run_scoring.h"

namespace unitlearn {

struct ScoringBatch {
  std::shared_ptr<const ScoringCondition> condition;
  std::vector<ScoringJob> jobs;
  std::vector<std::int64_t> run_numbers;  // one a job
};

class BatchRunner {
 public:
  // Starts `threads` workers (at least one).  `stop`, when given, must
  // outlive the runner; it ends the runs as a break does.
  explicit BatchRunner(std::size_t threads, const StopSource* stop = nullptr);
  BatchRunner(const BatchRunner&) = delete;
  BatchRunner& operator=(const BatchRunner&) = delete;
  // Cancels what has not started and waits for the runs under way.
  ~BatchRunner();

  // Queues a batch.  Throws std::invalid_argument unless it has one run
  // number a job and a condition, and std::logic_error after cancel().
  void add(ScoringBatch batch);

  // The columns of the oldest batch not yet taken, once all its runs are
  // made, or nothing when `wait` passes first (so that the caller can look
  // at its own signals).  Rethrows what a run of that batch threw.
  // Precondition: pending() > 0.
  std::optional<BatchColumns> take(std::chrono::milliseconds wait);

  // Batches added and not yet taken.
  std::size_t pending() const { return batches_.size(); }

  // No run starts after this; the runs under way end.  Batches not taken
  // are dropped.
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

  void work();
  // Under mutex_: the batch and run a worker takes next, or null.
  Batch* next_run(std::size_t& run);
  void end_run(Batch& batch, std::size_t run, RunScores scores, std::exception_ptr error);

  const StopSource* stop_;
  std::mutex mutex_;
  std::condition_variable work_ready_;   // a run to start, or the end
  std::condition_variable batch_ready_;  // the oldest batch may be ready
  // A deque keeps the batches where they are while others are added and
  // the oldest taken: workers hold references to them without the mutex.
  std::deque<Batch> batches_;
  bool cancelled_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace unitlearn

#endif  // UNITLEARN_SCORE_BATCH_RUNNER_H_
