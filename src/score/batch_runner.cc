#include "score/batch_runner.h"

#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace unitlearn {

namespace {

constexpr std::size_t kStackBytes = std::size_t{1} << 20;

}  // namespace

BatchRunner::BatchRunner(std::size_t threads, const StopSource* stop)
    : stop_(stop), owner_(::getpid()), threads_(threads == 0 ? 1 : threads) {}

BatchRunner::~BatchRunner() {
  if (::getpid() != owner_) {
    // A child made by fork(): the threads live on in the parent alone, and
    // the mutex may have been held when the child was made.  Nothing to
    // wait for or lock; what they wait on is let go of, undestroyed.
    static_cast<void>(sync_.release());
    return;
  }
  cancel();
}

void BatchRunner::add(ScoringBatch batch) {
  if (batch.run_numbers.size() != batch.jobs.size()) {
    throw std::invalid_argument("a batch needs one run number a job");
  }
  if (!batch.condition) throw std::invalid_argument("a batch needs its condition");
  {
    std::lock_guard lock(sync_->mutex);
    if (cancelled_) throw std::logic_error("batches added to a cancelled runner");
    // Queued before the threads start, so that each starts on a run.
    Batch& b = batches_.emplace_back();
    b.runs.resize(batch.jobs.size());
    b.input = std::move(batch);
    // An empty batch is made as soon as it is added.
    if (b.input.jobs.empty()) {
      b.columns = batch_columns(b.runs, b.input.run_numbers);
      b.ready = true;
    }
  }
  if (workers_.empty()) {
    try {
      start();
    } catch (...) {
      // No thread to make it: the batch is not kept.
      std::lock_guard lock(sync_->mutex);
      batches_.pop_back();
      throw;
    }
  } else {
    sync_->work_ready.notify_all();
  }
}

void BatchRunner::start() {
  workers_.reserve(threads_);
  pthread_attr_t attributes;
  if (::pthread_attr_init(&attributes) == 0) {
    if (::pthread_attr_setstacksize(&attributes, kStackBytes) == 0) {
      for (std::size_t k = 0; k < threads_; ++k) {
        pthread_t thread;
        // A thread refused (a limit on threads or memory) is done without.
        if (::pthread_create(&thread, &attributes, &entry, this) != 0) break;
        workers_.push_back(thread);
      }
    }
    ::pthread_attr_destroy(&attributes);
  }
  if (workers_.empty()) {
    throw std::system_error(EAGAIN, std::generic_category(), "starting a batch thread");
  }
}

std::optional<BatchColumns> BatchRunner::take(std::chrono::milliseconds wait) {
  std::unique_lock lock(sync_->mutex);
  if (batches_.empty()) throw std::logic_error("nothing to take from the runner");
  if (!sync_->batch_ready.wait_for(lock, wait, [this] { return batches_.front().ready; })) {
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
    std::lock_guard lock(sync_->mutex);
    cancelled_ = true;
  }
  sync_->work_ready.notify_all();
  for (pthread_t worker : workers_) ::pthread_join(worker, nullptr);
  workers_.clear();
  batches_.clear();
}

void* BatchRunner::entry(void* runner) noexcept {
  static_cast<BatchRunner*>(runner)->work();
  return nullptr;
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
      std::unique_lock lock(sync_->mutex);
      sync_->work_ready.wait(lock, [&] {
        return (batch = next_run(run)) != nullptr || cancelled_;
      });
      if (batch == nullptr) return;
    }
    RunScores scores;
    std::exception_ptr error;
    try {
      scores = score_run(*batch->input.condition, batch->input.jobs[run],
                         batch->input.stop ? batch->input.stop : stop_);
    } catch (...) {
      error = std::current_exception();
    }
    end_run(*batch, run, std::move(scores), error);
  }
}

void BatchRunner::end_run(Batch& batch, std::size_t run, RunScores scores,
                          std::exception_ptr error) {
  {
    std::lock_guard lock(sync_->mutex);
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
    std::lock_guard lock(sync_->mutex);
    batch.columns = std::move(columns);
    if (failed) batch.error = failed;
    batch.runs.clear();
    batch.runs.shrink_to_fit();
    batch.ready = true;
  }
  sync_->batch_ready.notify_all();
}

}  // namespace unitlearn
