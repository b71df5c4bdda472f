// Cost of the output path: the number form, and report mode 1's trace
// records written through the result file's writer, next to the same bytes
// handed to the host by a plain loop of 512-byte writes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "natural_stream.h"
#include "textio/exact_number_format.h"
#include "textio/number_format.h"
#include "textio/output_file.h"
#include "textio/writer.h"

namespace unitlearn {
namespace {

using bench::NaturalLanguage;
using bench::StreamRandom;

constexpr int kUnits = 996;
constexpr int kSteps = 100;

// What a saturated run writes in mode 1, step after step: a lexicon of 996
// units of one to three words, weighted as at the end of the workload run
// (a few hundred heavy units from 6000 down to 4, then a long tail from 2
// down to 0.9 of units still decaying from their weight at birth), every
// weight losing .001 per step and a few gaining .5.
struct TraceWorkload {
  std::string stream;              // for the window and percept texts
  std::vector<std::string> units;  // kUnits unit texts
  std::vector<float> weights;      // kSteps rows of kUnits weights
};

const TraceWorkload& trace_workload() {
  static const TraceWorkload workload = [] {
    TraceWorkload w;
    const NaturalLanguage language(bench::kWorkloadSeed);
    StreamRandom random(7);
    w.stream = language.stream(20000, 8);
    std::vector<float> weight(kUnits);
    for (int r = 0; r < kUnits; ++r) {
      const std::uint64_t words = 1 + random.below(100) / 50 + random.below(100) / 85;
      std::string unit;
      for (std::uint64_t i = 0; i < words; ++i) unit += language.draw_word(random);
      w.units.push_back(unit);
      weight[static_cast<std::size_t>(r)] =
          r < 250 ? static_cast<float>(6343.0 / (1.0 + r * r * 0.0065))
                  : static_cast<float>(1.95 - (r - 250) * 0.00138);
    }
    for (int s = 0; s < kSteps; ++s) {
      for (float& x : weight) x = x - 0.001f;
      for (int i = 0; i < 3; ++i) {
        float& x = weight[random.below(kUnits)];
        x = x + 0.5f;
      }
      w.weights.insert(w.weights.end(), weight.begin(), weight.end());
    }
    return w;
  }();
  return workload;
}

// The trace records of kSteps steps, as write_trace_record lays them out.
void write_trace(OutputFile& file) {
  const TraceWorkload& w = trace_workload();
  std::size_t read = 0;
  for (int s = 0; s < kSteps; ++s) {
    read += 12 + static_cast<std::size_t>(s % 5);
    write_number(file, static_cast<float>(1200 + s), true);
    write_number(file, static_cast<float>(14000 + read), true);
    write_text(file, w.stream.substr(read, 50), true);
    write_number(file, static_cast<float>(1 + s % 3), true);
    write_text(file, w.stream.substr(read, 9 + s % 7), true);
    write_number(file, static_cast<float>(kUnits), true);
    const float* weights = &w.weights[static_cast<std::size_t>(s) * kUnits];
    for (int u = 0; u < kUnits; ++u) {
      write_text(file, w.units[static_cast<std::size_t>(u)], true);
      write_number(file, weights[u], true);
    }
  }
}

// The result file, in a scratch directory removed at exit.
class ScratchFile {
 public:
  ScratchFile() {
    char name[] = "/tmp/unitlearn-bench-XXXXXX";
    if (::mkdtemp(name) == nullptr) throw std::runtime_error("mkdtemp");
    dir_ = name;
    path_ = dir_ + "/resp98.tmp";
  }
  ~ScratchFile() {
    ::unlink(path_.c_str());
    ::rmdir(dir_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string dir_;
  std::string path_;
};

const std::string& scratch_path() {
  static const ScratchFile file;
  return file.path();
}

void write_trace_file() {
  std::unique_ptr<OutputFile> file = OutputFile::open(scratch_path());
  write_trace(*file);
  file->close();
}

// The same bytes through a loop of 512-byte writes: what the host alone costs.
void write_plain_file(const std::string& bytes) {
  const int fd = ::open(scratch_path().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw std::runtime_error("open");
  for (std::size_t done = 0; done < bytes.size();) {
    const std::size_t chunk = std::min<std::size_t>(512, bytes.size() - done);
    const ssize_t put = ::write(fd, bytes.data() + done, chunk);
    if (put <= 0) throw std::runtime_error("write");
    done += static_cast<std::size_t>(put);
  }
  ::close(fd);
}

const std::string& trace_bytes() {
  static const std::string bytes = [] {
    write_trace_file();
    std::string content;
    std::FILE* in = std::fopen(scratch_path().c_str(), "rb");
    char buffer[1 << 16];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) content.append(buffer, n);
    std::fclose(in);
    return content;
  }();
  return bytes;
}

void BM_TraceOutput_Writer(benchmark::State& state) {
  const std::size_t bytes = trace_bytes().size();
  for (auto _ : state) write_trace_file();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_TraceOutput_Writer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TraceOutput_PlainWriteLoop(benchmark::State& state) {
  const std::string& bytes = trace_bytes();
  for (auto _ : state) write_plain_file(bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_TraceOutput_PlainWriteLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both in turn, so the ratio holds while the machine's speed drifts:
// writer_per_plain is the writer's time over the plain loop's.
void BM_TraceOutput_WriterPerPlainWrite(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const std::string& bytes = trace_bytes();
  Clock::duration writer{}, plain{};
  for (auto _ : state) {
    const Clock::time_point t0 = Clock::now();
    write_trace_file();
    const Clock::time_point t1 = Clock::now();
    write_plain_file(bytes);
    writer += t1 - t0;
    plain += Clock::now() - t1;
  }
  const double mb = static_cast<double>(bytes.size()) * static_cast<double>(state.iterations()) / 1e6;
  state.counters["writer_MB/s"] = mb / std::chrono::duration<double>(writer).count();
  state.counters["plain_MB/s"] = mb / std::chrono::duration<double>(plain).count();
  state.counters["writer_per_plain"] =
      std::chrono::duration<double>(writer).count() / std::chrono::duration<double>(plain).count();
}
BENCHMARK(BM_TraceOutput_WriterPerPlainWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

// Numbers as a trace writes them: mostly weights, some counts.
std::vector<float> trace_numbers() {
  const TraceWorkload& w = trace_workload();
  std::vector<float> values(w.weights.begin(), w.weights.begin() + 4 * kUnits);
  for (int i = 0; i < 16; ++i) values[static_cast<std::size_t>(i) * 97] = static_cast<float>(1200 + i);
  return values;
}

// The form into a caller's buffer: what the writer uses.
void BM_FormatNumber_Fast(benchmark::State& state) {
  const std::vector<float> values = trace_numbers();
  char form[kMaxNumberFormLength];
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(format_number_into(values[i], form));
    benchmark::ClobberMemory();
    if (++i == values.size()) i = 0;
  }
}
BENCHMARK(BM_FormatNumber_Fast);

// The form as a text (the console's way).
void BM_FormatNumber_Text(benchmark::State& state) {
  const std::vector<float> values = trace_numbers();
  std::size_t i = 0;
  for (auto _ : state) {
    Text form = format_number(values[i]);
    benchmark::DoNotOptimize(form);
    if (++i == values.size()) i = 0;
  }
}
BENCHMARK(BM_FormatNumber_Text);

// The big-number form, the fast one's fallback and reference.
void BM_FormatNumber_Exact(benchmark::State& state) {
  const std::vector<float> values = trace_numbers();
  std::size_t i = 0;
  for (auto _ : state) {
    Text form = format_number_exact(values[i]);
    benchmark::DoNotOptimize(form);
    if (++i == values.size()) i = 0;
  }
}
BENCHMARK(BM_FormatNumber_Exact);

}  // namespace
}  // namespace unitlearn
