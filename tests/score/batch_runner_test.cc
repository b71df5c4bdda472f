#include "score/batch_runner.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/run_settings.h"

namespace unitlearn {
namespace {

using testing::Settings;
using std::chrono::milliseconds;

// Two words in records of two, 12 records: runs of a few hundred steps.
std::shared_ptr<const ScoringCondition> condition() {
  std::string stream;
  std::vector<std::string> tokens;
  std::vector<long> ends;
  for (int i = 0; i < 12; ++i) {
    stream += i % 2 == 0 ? "ab/cd/ef//" : "ef/ab/cd//";
    if (i % 2 == 0) {
      tokens.insert(tokens.end(), {"ab/cd/", "ef/"});
    } else {
      tokens.insert(tokens.end(), {"ef/", "ab/cd/"});
    }
    ends.push_back(3L * (i + 1));
  }
  return std::make_shared<const ScoringCondition>(
      "stream.txt", stream, tokens, ends, GoldUnits{{"ab/cd/", "ef/"}, {"cd/ef/"}, {"ab/ef/"}});
}

// Job k of a batch: its own seed and decay, so that runs differ.
ScoringJob job(int k) {
  Settings s;
  s.data_file = "stream.txt";
  s.report_mode = "2";
  s.seed = std::to_string(1 + k);
  s.decay = k % 2 == 0 ? ".25" : ".125";
  s.stream_length = "120";
  s.targets = {"ab/cd/", "ef/"};
  ScoringJob j;
  j.parameter_file = s.file();
  j.stream_length = 120;
  j.curve_values = 20;
  j.top_k = 2;
  j.word_list = {false, 1.5, 0};
  return j;
}

ScoringBatch batch(const std::shared_ptr<const ScoringCondition>& c, int first, int runs) {
  ScoringBatch b{c, {}, {}};
  for (int k = first; k < first + runs; ++k) {
    b.jobs.push_back(job(k));
    b.run_numbers.push_back(k + 1);
  }
  return b;
}

// The batch made on this thread, one run after the other.
BatchColumns made_here(const ScoringBatch& b, const StopSource* stop = nullptr) {
  std::vector<RunScores> runs;
  for (const ScoringJob& j : b.jobs) runs.push_back(score_run(*b.condition, j, stop));
  return batch_columns(runs, b.run_numbers);
}

// Equal, NaN (a score not made) equal to NaN.
bool same_numbers(const std::vector<double>& a, const std::vector<double>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](double x, double y) {
    return x == y || (std::isnan(x) && std::isnan(y));
  });
}

bool same_values(const ColumnValues& a, const ColumnValues& b) {
  if (const auto* f = std::get_if<FloatBlock>(&a)) {
    const auto* g = std::get_if<FloatBlock>(&b);
    return g && f->columns == g->columns && same_numbers(f->values, g->values);
  }
  if (const auto* f = std::get_if<std::vector<double>>(&a)) {
    const auto* g = std::get_if<std::vector<double>>(&b);
    return g && same_numbers(*f, *g);
  }
  return a == b;
}

void expect_same(const BatchColumns& got, const BatchColumns& want, const std::string& what) {
  ASSERT_EQ(got.needs_reference, want.needs_reference) << what;
  ASSERT_EQ(got.tables.size(), want.tables.size()) << what;
  for (std::size_t t = 0; t < want.tables.size(); ++t) {
    const BatchTable& a = got.tables[t];
    const BatchTable& b = want.tables[t];
    ASSERT_EQ(a.name, b.name) << what;
    ASSERT_EQ(a.columns.size(), b.columns.size()) << what << " " << b.name;
    for (std::size_t c = 0; c < b.columns.size(); ++c) {
      EXPECT_EQ(a.columns[c].name, b.columns[c].name) << what;
      EXPECT_TRUE(same_values(a.columns[c].values, b.columns[c].values))
          << what << ": " << b.name << "." << b.columns[c].name;
    }
  }
}

BatchColumns taken(BatchRunner& runner) {
  for (;;) {
    if (std::optional<BatchColumns> out = runner.take(milliseconds(20))) return std::move(*out);
  }
}

// Batches of every size the runner meets (none, one run, fewer runs than
// threads, more), on one thread and on more threads than runs: each comes
// back whole, in the order added, as the same runs made one by one.
TEST(BatchRunner, BatchesComeBackInOrderAsIfMadeOneByOne) {
  const auto c = condition();
  const std::vector<int> sizes = {3, 0, 1, 7, 2, 5};
  std::vector<ScoringBatch> batches;
  int first = 0;
  for (int n : sizes) {
    batches.push_back(batch(c, first, n));
    first += n;
  }
  std::vector<BatchColumns> want;
  for (const ScoringBatch& b : batches) want.push_back(made_here(b));
  for (std::size_t threads : {1U, 3U, 16U}) {
    BatchRunner runner(threads);
    // Taken while later batches are still being added, as a study does.
    std::size_t next = 0;
    for (std::size_t k = 0; k < batches.size(); ++k) {
      runner.add(batches[k]);
      if (k % 2 == 1) {
        expect_same(taken(runner), want[next], "batch " + std::to_string(next));
        ++next;
      }
    }
    EXPECT_EQ(runner.pending(), batches.size() - next);
    for (; next < batches.size(); ++next) {
      expect_same(taken(runner), want[next],
                  std::to_string(threads) + " threads, batch " + std::to_string(next));
    }
    EXPECT_EQ(runner.pending(), 0U);
  }
}

// The runner's stop, or a batch's own (which the batches after it do not
// heed), ends the runs as a stop does one by one.
TEST(BatchRunner, AStopEndsItsRunsAsAStopDoesOneByOne) {
  const auto c = condition();
  StopSource stop;
  stop.request_stop();
  const ScoringBatch b = batch(c, 0, 4);
  {
    BatchRunner runner(2, &stop);
    runner.add(b);
    expect_same(taken(runner), made_here(b, &stop), "the runner's");
  }
  BatchRunner runner(2);
  ScoringBatch stopped = b;
  stopped.stop = &stop;
  runner.add(stopped);
  runner.add(b);
  expect_same(taken(runner), made_here(b, &stop), "the batch's");
  expect_same(taken(runner), made_here(b), "after it");
}

// Cancelled with batches queued and runs under way: it ends (the runs under
// way end first), drops what is left and refuses more.
TEST(BatchRunner, CancelEndsWithBatchesLeft) {
  const auto c = condition();
  BatchRunner runner(2);
  for (int k = 0; k < 20; ++k) runner.add(batch(c, 5 * k, 5));
  runner.cancel();
  EXPECT_EQ(runner.pending(), 0U);
  EXPECT_THROW(runner.add(batch(c, 0, 1)), std::logic_error);
}

TEST(BatchRunner, MisuseIsRefused) {
  const auto c = condition();
  BatchRunner runner(1);
  EXPECT_THROW(runner.take(milliseconds(0)), std::logic_error);
  ScoringBatch uneven = batch(c, 0, 2);
  uneven.run_numbers.pop_back();
  EXPECT_THROW(runner.add(uneven), std::invalid_argument);
  ScoringBatch without = batch(c, 0, 1);
  without.condition.reset();
  EXPECT_THROW(runner.add(without), std::invalid_argument);
  EXPECT_EQ(runner.pending(), 0U);
}

// A wait that passes before the batch is made gives nothing, and the batch
// is still there to take.
TEST(BatchRunner, AWaitThatPassesGivesNothing) {
  const auto c = condition();
  BatchRunner runner(1);
  const ScoringBatch b = batch(c, 0, 6);
  runner.add(b);
  std::optional<BatchColumns> out;
  while (!(out = runner.take(milliseconds(0)))) {
  }
  expect_same(*out, made_here(b), "after waits");
}

// Ended at once, while its threads start, with runs under way or none
// added at all: every thread is waited for.
TEST(BatchRunner, EndsWhileItsThreadsStart) {
  const auto c = condition();
  for (int k = 0; k < 20; ++k) {
    BatchRunner runner(16);
    if (k % 2 == 1) runner.add(batch(c, 0, 2));
  }
}

// A child made by fork() while the workers wait holds the runner without
// its threads: it ends there without waiting for them (and the parent's
// runner goes on).
TEST(BatchRunner, ForkedChildLetsGoOfTheParentsThreads) {
  const auto c = condition();
  auto runner = std::make_unique<BatchRunner>(2);
  const ScoringBatch a = batch(c, 0, 1);
  runner->add(a);
  expect_same(taken(*runner), made_here(a), "before");
  std::this_thread::sleep_for(milliseconds(20));  // the workers waiting
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    ::alarm(20);  // a hang ends the child by a signal
    runner.reset();
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  const ScoringBatch b = batch(c, 1, 2);
  runner->add(b);
  expect_same(taken(*runner), made_here(b), "in the parent");
}

}  // namespace
}  // namespace unitlearn
