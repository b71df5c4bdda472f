// The cost of recording a run's percepts and scoring it, as a study does
// (score/run_scoring.h), over a bare run of the same case: the workload's
// natural stream, 200,000 characters, the lexicon full at 996 units from
// about step 1,200 of about 16,000.  The gold segmentation is the stream's
// words; the gold words are the workload's 16 targets.
//
// Each repetition times the three side by side, one after the other, so
// that the machine's load weighs on each alike: the bare run; the run with
// an observer that copies the lexicon after every step (how the percept
// recorder kept the final lexicon before it was taken once at the end);
// the run recorded and scored.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "natural_stream.h"
#include "score/run_scoring.h"
#include "unitlearn/unitlearn.h"

namespace unitlearn {
namespace {

constexpr std::size_t kCharacters = 200000;

struct ScoredCase {
  std::string parameter_file;
  ScoringCondition condition;
  ScoringJob job;
};

const ScoredCase& scored_case() {
  static const ScoredCase c = [] {
    bench::WorkloadSettings w = bench::workload_settings(2, kCharacters);
    std::vector<std::string> tokens;
    std::string stream = bench::natural_stream(kCharacters, &tokens);
    // Records end where the stream has "//": after each record's last item.
    std::vector<long> record_ends;
    long items = 0;
    for (std::size_t b = 0; b < stream.size(); ++b) {
      if (stream[b] != '/') continue;
      if (b > 0 && stream[b - 1] == '/') {
        record_ends.push_back(items);
      } else {
        ++items;
      }
    }
    std::string prm = bench::parameter_file(w);
    ScoringJob job;
    job.parameter_file = prm;
    job.stream_length = static_cast<float>(kCharacters);
    job.curve_values = 10 * w.targets.size();
    job.top_k = static_cast<double>(w.targets.size());
    job.word_list = {false, 1.0, 0};
    return ScoredCase{prm,
                      ScoringCondition(w.data_file, stream, tokens, record_ends,
                                       GoldUnits{w.targets, {}, {}}),
                      job};
  }();
  return c;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Seconds of each run, for the summary.
std::vector<double> g_bare, g_copying, g_scored;

template <typename Run>
double seconds_of(Run run) {
  auto begun = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
}

void BM_ScoredRun(benchmark::State& state) {
  const ScoredCase& c = scored_case();
  std::size_t steps = 0;
  for (auto _ : state) {
    bool ok = true;
    g_bare.push_back(seconds_of([&] {
      ok = ok && run_files(c.parameter_file, c.condition.files()).complete;
    }));
    // The scored run right after the bare one: the pair's ratio holds
    // while the machine's speed drifts.
    g_scored.push_back(seconds_of([&] {
      RunScores scores = score_run(c.condition, c.job);
      ok = ok && scores.complete && !scores.needs_reference && scores.lexicon.units.size() == 996;
      steps = scores.steps;
    }));
    g_copying.push_back(seconds_of([&] {
      std::vector<std::string> units;
      std::vector<float> weights;
      RunOptions options;
      options.observer = [&](const StepView& step) {
        units.resize(step.unit_count());
        weights.resize(step.unit_count());
        for (std::size_t r = 0; r < step.unit_count(); ++r) {
          units[r].assign(step.unit(r));
          weights[r] = step.weight(r);
        }
      };
      ok = ok && run_files(c.parameter_file, c.condition.files(), options).complete;
    }));
    if (!ok) {
      state.SkipWithError("a run failed, or its lexicon was not full at the end");
      break;
    }
  }
  state.counters["steps"] = static_cast<double>(steps);
}
BENCHMARK(BM_ScoredRun)->Iterations(11)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

void print_scoring_summary() {
  double bare = median(g_bare);
  if (bare <= 0) return;
  double copying = median(g_copying);
  double scored = median(g_scored);
  // Each ratio pair by pair (runs made one after the other), then their
  // median: a ratio of medians mixes runs from the machine's fast and slow
  // stretches.
  auto paired = [](const std::vector<double>& of) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < of.size() && i < g_bare.size(); ++i) {
      ratios.push_back(of[i] / g_bare[i]);
    }
    return median(ratios);
  };
  std::printf("\nfull-lexicon run, %zu characters, %zu side-by-side runs (medians; ratios pair "
              "by pair):\n",
              kCharacters, g_bare.size());
  std::printf("  bare run:                                 %.1f ms\n", bare * 1e3);
  std::printf("  lexicon copied after every step:          %.1f ms  (%.2fx the bare run)\n",
              copying * 1e3, paired(g_copying));
  std::printf("  percepts recorded and the run scored:     %.1f ms  (%.2fx the bare run; "
              "target <= 1.20)\n",
              scored * 1e3, paired(g_scored));
}

}  // namespace unitlearn
