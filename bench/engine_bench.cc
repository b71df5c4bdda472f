// Speed of the learning engine on the natural-language workload
// (natural_stream.h): one saturated step, the same steps run by the tests'
// reference model (the rules written out the plain way), and whole runs
// through the library entry, which runs the program's own driver.
//
// A saturated step is a whole step as the driver makes it, the learning
// curves of the workload's 16 targets included (not the progress display
// or the trace record): fill, decay, draw, the passes, the whole percept,
// the ordering, the curves, the trim.  The steps timed start well after
// the lexicon has filled to its 996 units; each must leave it at 996.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "base/single.h"
#include "engine/engine.h"
#include "engine/reference_model.h"
#include "natural_stream.h"
#include "saturated_run.h"
#include "targets.h"
#include "report/learning_curves.h"
#include "textio/input_file.h"
#include "textio/memory_host.h"
#include "textio/number_text.h"
#include "unitlearn/unitlearn.h"

namespace unitlearn {
namespace {

using bench::EngineRun;
using bench::SaturatedStart;
using bench::saturated_start;
using bench::engine_step;

// Steps per timed run of the engine, and of the reference model.
constexpr long kTimedSteps = 20000;
constexpr long kReferenceSteps = 300;
constexpr int kRepetitions = 7;

// Seconds per step of each repetition, for the summary after the runs.
std::vector<double> g_engine_seconds;
std::vector<double> g_reference_seconds;

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void BM_SaturatedStep(benchmark::State& state) {
  const SaturatedStart& start = saturated_start();
  EngineRun run = start.run;
  MemoryHost host;
  host.add_file("rest", start.rest);
  std::unique_ptr<InputFile> data = InputFile::open(host, "rest");
  long not_full = 0;
  auto begun = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (!engine_step(run, *data)) {
      state.SkipWithError("the stream ran out");
      break;
    }
    if (run.engine.lexicon.count != kLexiconKept) ++not_full;
  }
  std::chrono::duration<double> spent = std::chrono::steady_clock::now() - begun;
  g_engine_seconds.push_back(spent.count() / static_cast<double>(state.iterations()));
  if (not_full > 0) state.SkipWithError("a timed step left the lexicon below 996 units");
}
BENCHMARK(BM_SaturatedStep)
    ->Iterations(kTimedSteps)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

// The reference model from the engine's state at the same point: the same
// values, so that it runs the same steps.
testing::ReferenceModel reference_from(const SaturatedStart& start) {
  const Engine& e = start.run.engine;
  testing::ReferenceModel r(start.rest, e.parameters, e.generator.seed);
  r.window = e.stream.window;
  r.chars_read = e.stream.chars_read;
  r.record_ended = e.stream.record_ended;
  r.cursor = e.stream.cursor;
  r.window_length = e.stream.window_length;
  r.item_text = e.stream.item_text;
  r.next_char = e.stream.next_char;
  r.draw = e.generator.draw;
  r.percept_size = e.generator.percept_size;
  std::vector<std::string> texts;
  std::vector<float> weights;
  for (long k = 1; k <= static_cast<long>(e.lexicon.count); ++k) {
    texts.push_back(e.lexicon.unit(k));
    weights.push_back(e.lexicon.weight(k));
  }
  r.preload(texts, weights, e.lexicon.count);
  r.scan_item = e.scan.scan_item;
  r.scan_char = e.scan.scan_char;
  r.match_found = e.scan.match_found;
  r.match_index = e.scan.match_index;
  r.match_length = e.scan.match_length;
  r.search_slot = e.scan.search_slot;
  return r;
}

void BM_ReferenceStep(benchmark::State& state) {
  const SaturatedStart& start = saturated_start();
  testing::ReferenceModel r = reference_from(start);
  std::vector<std::string> targets;
  for (long i = 1; i <= static_cast<long>(start.run.target_count); ++i) {
    targets.push_back(start.run.curves.targets.at(i));
  }
  testing::ReferenceCurves curves(targets);
  const float stream_length = start.run.stream_length;
  float step_count = start.run.step_count;
  bool at_once = start.run.at_once;
  auto begun = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (!at_once && !r.loop_test(stream_length)) {
      state.SkipWithError("the stream ran out");
      break;
    }
    r.fill_window();
    r.start_step();
    step_count = store(step_count + 1.0L);
    if (r.count > 0) r.apply_decay();
    r.draw_percept_size();
    r.form_percept();
    r.learn_full_percept();
    r.order_lexicon();
    curves.accumulate(r);
    curves.close_checkpoint(r.chars_read, stream_length, step_count);
    at_once = r.trim_window();
    if (!at_once) r.end_record();
  }
  std::chrono::duration<double> spent = std::chrono::steady_clock::now() - begun;
  g_reference_seconds.push_back(spent.count() / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_ReferenceStep)
    ->Iterations(kReferenceSteps)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

// A scratch directory holding a workload's stream and parameter file,
// removed with what a run leaves in it.
class ScratchRun {
 public:
  ScratchRun(int mode, std::size_t characters) {
    char name[] = "/tmp/unitlearn_bench_XXXXXX";
    if (::mkdtemp(name) == nullptr) throw std::runtime_error("mkdtemp");
    directory_ = name;
    write("stream.txt", bench::natural_stream(characters));
    write("prm98.tmp", bench::parameter_file(bench::workload_settings(mode, characters)));
  }
  ~ScratchRun() {
    for (const char* file : {"stream.txt", "prm98.tmp", "resp98.tmp"}) {
      std::remove((directory_ + "/" + file).c_str());
    }
    ::rmdir(directory_.c_str());
  }
  ScratchRun(const ScratchRun&) = delete;
  ScratchRun& operator=(const ScratchRun&) = delete;

  const std::string& directory() const { return directory_; }
  long result_bytes() const {
    struct stat info;
    return ::stat((directory_ + "/resp98.tmp").c_str(), &info) == 0 ? info.st_size : -1;
  }

 private:
  void write(const char* file, const std::string& bytes) {
    std::FILE* out = std::fopen((directory_ + "/" + file).c_str(), "wb");
    if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() ||
        std::fclose(out) != 0) {
      throw std::runtime_error("cannot write the workload");
    }
  }

  std::string directory_;
};

// Whole runs through the library entry, as the program runs in its
// directory: parameter file, driver, result file on disk.  Report mode 1
// writes about 24 KB a step once the lexicon is full, so its run is the
// stream's first 200,000 characters (a result file of about 400 MB).
void BM_WholeRun(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  const std::size_t characters = mode == 1 ? 200000 : bench::kWorkloadCharacters;
  ScratchRun scratch(mode, characters);
  for (auto _ : state) {
    RunResult result = run_directory(scratch.directory());
    if (result.status != 0) {
      state.SkipWithError("the run failed");
      break;
    }
  }
  state.counters["chars/s"] = benchmark::Counter(static_cast<double>(characters),
                                                 benchmark::Counter::kIsIterationInvariantRate);
  state.counters["result MB"] = static_cast<double>(scratch.result_bytes()) / 1e6;
}
BENCHMARK(BM_WholeRun)
    ->ArgName("mode")
    ->Arg(0)
    ->Arg(2)
    ->Arg(1)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

void print_summary() {
  double engine = median(g_engine_seconds);
  double reference = median(g_reference_seconds);
  if (engine <= 0) return;
  std::printf("\nsaturated step (curves included): %.2f us median over %zu runs of %ld steps\n",
              engine * 1e6, g_engine_seconds.size(), kTimedSteps);
  if (reference > 0) {
    std::printf("reference model, same steps:      %.1f us median over %zu runs of %ld steps\n",
                reference * 1e6, g_reference_seconds.size(), kReferenceSteps);
    std::printf("speed-up over the plain rules:    %.0fx\n", reference / engine);
  }
}

}  // namespace

void print_scoring_summary();  // score_bench.cc

}  // namespace unitlearn

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == unitlearn::bench::kStepProcessArgument) {
    return unitlearn::bench::run_step_process();
  }
  if (argc == 2 && std::string(argv[1]) == unitlearn::bench::kTraceTargetArgument) {
    unitlearn::bench::print_trace_target();
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  unitlearn::print_summary();
  unitlearn::print_scoring_summary();
  unitlearn::bench::print_targets("/proc/self/exe");
  return 0;
}
