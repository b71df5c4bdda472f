/*
 * Measures how far the saturated step and the writing of trace records lie above their floors, and
 * prints each as a ratio beside its target. print_targets starts the program again several times,
 * one process after another; each goes through run_step_process, which times steps and floor
 * kernels in turn and prints one line of medians that run_child reads back through a pipe. The
 * trace is timed in the calling process itself. Both timings start each repetition from a fresh
 * copy of the saturated run, so they repeat the same steps. Failures are exceptions, which a step
 * process turns into an error line and exit status 1.
 */
#include "targets.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "floor_kernels.h"
#include "report/result_file.h"
#include "saturated_run.h"
#include "textio/memory_host.h"
#include "textio/output_file.h"

// POSIX leaves this declaration to the program; run_child passes it on so that a step process gets
// the same environment.
extern char** environ;

namespace unitlearn::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kStepProcesses = 5;
constexpr int kRepetitions = 7;
// Steps timed in each repetition, from the saturated start; the floor is
// the same steps' work.
constexpr long kSteps = 5000;
// Steps whose trace records are written (about 24 KB each).
constexpr long kTraceSteps = 1000;

// The targets are only printed beside the measured ratios; missing one changes neither the control
// flow nor an exit status.
constexpr double kStepTarget = 1.5;
constexpr double kTraceTarget = 1.3;

// Takes a copy, so sorting leaves the caller's order alone; print_targets needs that to list its
// figures by process. There must be at least one value. With 7 values the result is the one at
// index 3 after sorting, with 4 the mean of those at 1 and 2.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double seconds_since(Clock::time_point begun) {
  return std::chrono::duration<double>(Clock::now() - begun).count();
}

// Seconds per step of one run of kSteps steps from the saturated start.
double time_steps() {
  // Fetched before the clock starts, because the first call in a process runs the warm-up.
  const SaturatedStart& start = saturated_start();
  EngineRun run = start.run;
  MemoryHost host;
  host.add_file("rest", start.rest);
  std::unique_ptr<InputFile> data = InputFile::open(host, "rest");
  long not_full = 0;
  const Clock::time_point begun = Clock::now();
  for (long s = 0; s < kSteps; ++s) {
    if (!engine_step(run, *data)) throw std::runtime_error("the stream ran out");
    // Only counted inside the timed loop and judged after the clock has been read.
    not_full += run.engine.lexicon.count != kLexiconKept;
  }
  const double seconds = seconds_since(begun) / kSteps;
  if (not_full > 0) throw std::runtime_error("a timed step left the lexicon below 996 units");
  return seconds;
}

struct ProcessFigures {
  double step = 0;
  double ratio = 0;
  FloorTimes floor;
};

// The figures of one step process, as it printed them.
ProcessFigures run_child(const char* self) {
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output becomes the write end of the pipe, so what run_step_process prints
  // arrives here.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  char* argv[] = {const_cast<char*>(self), const_cast<char*>(kStepProcessArgument), nullptr};
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, self, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  // posix_spawn returns the error number itself, with 0 for success.
  if (spawned != 0) {
    ::close(out[0]);
    throw std::runtime_error("cannot start a step process");
  }
  std::string text;
  char buffer[256];
  // End of file comes only when no write end is open, which is why the parent closed its own
  // above. Reading comes before waitpid, since a child blocked on a full pipe would never exit.
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ProcessFigures f;
  // All six figures must be read, in the order run_step_process prints them. After a failure the
  // text holds the child's error line, which goes into the exception.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      std::sscanf(text.c_str(), "step %lf ratio %lf floor %lf %lf %lf %lf", &f.step, &f.ratio,
                  &f.floor.decay, &f.floor.lookups, &f.floor.interference,
                  &f.floor.ordering) != 6) {
    throw std::runtime_error("a step process failed: " + text);
  }
  return f;
}

// Report mode 1 on the workload's own saturated steps: the trace records
// written through the result file (only the writing timed), then the same
// bytes by a plain loop of 512-byte writes, in turn; medians of each.
struct TraceFigures {
  double writer = 0;
  double plain = 0;
  double ratio = 0;  // the median of the runs' ratios
  double megabytes = 0;
};

// Each repetition writes the records, then the same bytes plainly to the same path, and takes the
// ratio of that pair.
TraceFigures time_trace() {
  char name[] = "/tmp/unitlearn_trace_XXXXXX";
  if (::mkdtemp(name) == nullptr) throw std::runtime_error("mkdtemp");
  const std::string dir = name;
  const std::string path = dir + "/resp98.tmp";
  const SaturatedStart& start = saturated_start();
  std::vector<double> writer, plain, ratios;
  std::string bytes;
  for (int r = 0; r < kRepetitions; ++r) {
    EngineRun run = start.run;
    MemoryHost host;
    host.add_file("rest", start.rest);
    std::unique_ptr<InputFile> data = InputFile::open(host, "rest");
    std::unique_ptr<OutputFile> file = OutputFile::open(path);
    Clock::duration writing{};
    for (long s = 0; s < kTraceSteps; ++s) {
      // The callback runs in the middle of engine_step, after learning, and only its own time is
      // added up; the step around it stays out of the figure.
      bool stepped = engine_step(run, *data, [&](const EngineRun& at) {
        const Clock::time_point begun = Clock::now();
        write_trace_record(*file, at.step_count, at.engine.stream, at.engine.generator.percept_size,
                           at.engine.scan, at.engine.lexicon);
        writing += Clock::now() - begun;
      });
      if (!stepped) throw std::runtime_error("the stream ran out");
    }
    // Closing counts as writing, so whatever the file does at its close is in the writer's time.
    Clock::time_point begun = Clock::now();
    file->close();
    writing += Clock::now() - begun;
    writer.push_back(std::chrono::duration<double>(writing).count());

    // Read back once, in the first repetition, after the close and before the plain loop truncates
    // the file. Later repetitions reuse these bytes.
    if (bytes.empty()) {
      std::FILE* in = std::fopen(path.c_str(), "rb");
      char buffer[1 << 16];
      for (std::size_t n; in != nullptr && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) {
        bytes.append(buffer, n);
      }
      if (in != nullptr) std::fclose(in);
    }
    begun = Clock::now();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) throw std::runtime_error("open");
    for (std::size_t done = 0; done < bytes.size();) {
      const std::size_t chunk = std::min<std::size_t>(512, bytes.size() - done);
      const ssize_t put = ::write(fd, bytes.data() + done, chunk);
      if (put <= 0) throw std::runtime_error("write");
      // write may take less than it was offered, so the loop advances by what was taken. When all
      // is taken, 1300 bytes go as 512, 512 and 276.
      done += static_cast<std::size_t>(put);
    }
    ::close(fd);
    plain.push_back(seconds_since(begun));
    ratios.push_back(writer.back() / plain.back());
  }
  ::unlink(path.c_str());
  ::rmdir(dir.c_str());
  return {median(writer), median(plain), median(ratios), static_cast<double>(bytes.size()) / 1e6};
}

}  // namespace

int run_step_process() {
  try {
    // The step and its floor in turn, so that each ratio holds while the
    // machine's speed drifts; medians of each.
    const StepWork work = capture_step_work(kSteps);
    std::vector<double> steps, ratios, decay, lookups, interference, ordering;
    for (int r = 0; r < kRepetitions; ++r) {
      const double step = time_steps();
      const FloorTimes floor = time_floor_kernels(work, 1);
      steps.push_back(step);
      ratios.push_back(step / floor.total());
      decay.push_back(floor.decay);
      lookups.push_back(floor.lookups);
      interference.push_back(floor.interference);
      ordering.push_back(floor.ordering);
    }
    // The format is matched by the sscanf in run_child, so the two change together. The ratio is
    // the median of the paired ratios, not the quotient of the two medians.
    std::printf("step %.6e ratio %.6e floor %.6e %.6e %.6e %.6e\n", median(steps), median(ratios),
                median(decay), median(lookups), median(interference), median(ordering));
    return 0;
  } catch (const std::exception& e) {
    // Goes to standard output, not standard error, because that is the stream the parent collects.
    std::printf("error %s\n", e.what());
    return 1;
  }
}

void print_targets(const char* self) {
  std::vector<double> steps, floors, ratios, decay, lookups, interference, ordering;
  for (int p = 0; p < kStepProcesses; ++p) {
    const ProcessFigures f = run_child(self);
    steps.push_back(f.step);
    // The sum is taken within each process before the median, so the printed floor need not equal
    // the sum of the four printed parts.
    floors.push_back(f.floor.total());
    ratios.push_back(f.ratio);
    decay.push_back(f.floor.decay);
    lookups.push_back(f.floor.lookups);
    interference.push_back(f.floor.interference);
    ordering.push_back(f.floor.ordering);
  }
  std::printf("\nsaturated step (curves included), median of %d processes (each the median of %d "
              "runs of %ld steps): %.2f us\n",
              kStepProcesses, kRepetitions, kSteps, median(steps) * 1e6);
  std::printf("  its floor kernels, same steps, same processes: %.2f us (decay %.3f, lookups %.3f, "
              "interference %.3f, ordering %.3f)\n",
              median(floors) * 1e6, median(decay) * 1e6, median(lookups) * 1e6,
              median(interference) * 1e6, median(ordering) * 1e6);
  std::printf("  step / floor: %.2fx (the median of the processes' medians of step and floor "
              "timed in turn; target %.1fx); by process:",
              median(ratios), kStepTarget);
  // Index i is the same process in both lists. The last entry ends the line instead of adding a
  // comma.
  for (std::size_t i = 0; i < steps.size(); ++i) {
    std::printf(" %.2f us %.2fx%s", steps[i] * 1e6, ratios[i], i + 1 < steps.size() ? "," : "\n");
  }
  print_trace_target();
}

void print_trace_target() {
  const TraceFigures t = time_trace();
  std::printf("report mode 1, the trace of %ld saturated steps (%.1f MB): writer %.1f ms, plain "
              "512-byte writes %.1f ms, in turn %d times: %.2fx (target %.1fx)\n",
              kTraceSteps, t.megabytes, t.writer * 1e3, t.plain * 1e3, kRepetitions, t.ratio,
              kTraceTarget);
}

}  // namespace unitlearn::bench
