#include "score/batch_runner.h"

#include <stdexcept>
#include <utility>

namespace unitlearn {

BatchRunner::BatchRunner(std::size_t threads, const StopSource* stop) : stop_(stop) {
  if (threads == 0) threads = 1;
  workers_.reserve(threads);
  for (std::size_t k = 0; k < threads; ++k) workers_.emplace_back([this] { work(); });
}

BatchRunner::~BatchRunner() { cancel(); }

void BatchRunner::add(ScoringBatch batch) {
  if (batch.run_numbers.size() != batch.jobs.size()) {
    throw std::invalid_argument("a batch needs one run number a job");
  }
  if (!batch.condition) throw std::invalid_argument("a batch needs its condition");
  {
    std::lock_guard lock(mutex_);
    if (cancelled_) throw std::logic_error("batches added to a cancelled runner");
    Batch& b = batches_.emplace_back();
    b.runs.resize(batch.jobs.size());
    b.input = std::move(batch);
    // An empty batch is made as soon as it is added.
    if (b.input.jobs.empty()) {
      b.columns = batch_columns(b.runs, b.input.run_numbers);
      b.ready = true;
    }
  }
  work_ready_.notify_all();
}

std::optional<BatchColumns> BatchRunner::take(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  if (batches_.empty()) throw std::logic_error("nothing to take from the runner");
  if (!batch_ready_.wait_for(lock, wait, [this] { return batches_.front().ready; })) {
    return std::nullopt;
  }
  Batch batch = std::move(batches_.front());
  batches_.pop_front();
  lock.unlock();
  if (batch.error) std::rethrow_exception(batch.error);
  return std::move(batch.columns);
}

void BatchRunner::cancel() {
  {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
  }
  work_ready_.notify_all();
  for (std::thread& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
  batches_.clear();
}

BatchRunner::Batch* BatchRunner::next_run(std::size_t& run) {
  if (cancelled_) return nullptr;
  for (Batch& b : batches_) {
    if (b.next < b.input.jobs.size()) {
      run = b.next++;
      return &b;
    }
  }
  return nullptr;
}

void BatchRunner::work() {
  for (;;) {
    Batch* batch = nullptr;
    std::size_t run = 0;
    {
      std::unique_lock lock(mutex_);
      work_ready_.wait(lock, [&] { return cancelled_ || (batch = next_run(run)) != nullptr; });
      if (batch == nullptr) return;
    }
    RunScores scores;
    std::exception_ptr error;
    try {
      scores = score_run(*batch->input.condition, batch->input.jobs[run], stop_);
    } catch (...) {
      error = std::current_exception();
    }
    end_run(*batch, run, std::move(scores), error);
  }
}

void BatchRunner::end_run(Batch& batch, std::size_t run, RunScores scores,
                          std::exception_ptr error) {
  {
    std::lock_guard lock(mutex_);
    batch.runs[run] = std::move(scores);
    if (error && !batch.error) batch.error = error;
    if (++batch.made < batch.runs.size() || cancelled_) return;
  }
  // The batch's last run: its columns laid out here, off the mutex (no
  // other thread touches a batch whose runs are all made).
  BatchColumns columns;
  std::exception_ptr failed;
  if (!batch.error) {
    try {
      columns = batch_columns(batch.runs, batch.input.run_numbers);
    } catch (...) {
      failed = std::current_exception();
    }
  }
  {
    std::lock_guard lock(mutex_);
    batch.columns = std::move(columns);
    if (failed) batch.error = failed;
    batch.runs.clear();
    batch.runs.shrink_to_fit();
    batch.ready = true;
  }
  batch_ready_.notify_all();
}

}  // namespace unitlearn
