// The library entry: runs on a directory's files or on files in memory,
// with no console, no terminal, no signal handlers and no shared state.
#include <algorithm>
#include <ctime>
#include <string>
#include <utility>

#include "app/failure_report.h"
#include "app/parameter_file.h"
#include "app/run_session.h"
#include "app/run_state.h"
#include "textio/memory_host.h"
#include "textio/number_text.h"
#include "textio/posix_host.h"
#include "unitlearn/unitlearn.h"

namespace unitlearn {

struct StepViewAccess {
  static void set_units(StepView& view, const Lexicon& lexicon, std::size_t count) {
    view.lexicon_ = &lexicon;
    view.unit_count_ = count;
  }
  static void set_percept_units(StepView& view, const std::vector<std::size_t>& ends) {
    view.unit_ends_ = ends.data();
    view.unit_ends_count_ = ends.size();
  }
  static const Lexicon& lexicon(const StepView& view) {
    return *static_cast<const Lexicon*>(view.lexicon_);
  }
};

std::string_view StepView::percept_unit(std::size_t k) const {
  std::size_t start = k == 0 ? 0 : unit_ends_[k - 1];
  return percept_text.substr(start, unit_ends_[k] - start);
}

std::string_view StepView::unit(std::size_t rank) const {
  return StepViewAccess::lexicon(*this).unit(static_cast<long>(rank) + 1);
}

float StepView::weight(std::size_t rank) const {
  return StepViewAccess::lexicon(*this).weight(static_cast<long>(rank) + 1);
}

const char* version() { return UNITLEARN_VERSION; }

namespace {

constexpr std::size_t kWindowShown = 50;
// The progress callback's least interval: about 25 calls a second.
constexpr long kProgressNanoseconds = 40L * 1000 * 1000;

long monotonic_nanoseconds() {
  struct timespec now;
  // The coarse clock is read without a system call.
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<long>(now.tv_sec) * 1000L * 1000 * 1000 + now.tv_nsec;
}

// The caller's observer and progress callback, fed from the driver.
class LibraryObserver : public RunObserver {
 public:
  LibraryObserver(const RunOptions& options, RunEvents& events)
      : options_(options), events_(events) {}

  void after_fill(const RunState& run) override {
    pass_on_stop();
    if (!options_.progress) return;
    chars_read_ = run.engine.stream.chars_read;
    total_ = static_cast<double>(static_cast<float>(
        static_cast<long double>(run.parameters.stream_length) + 1));
    stepped_ = true;
    long now = monotonic_nanoseconds();
    if (shown_ && now - last_shown_ < kProgressNanoseconds) return;
    shown_ = true;
    last_shown_ = now;
    options_.progress(chars_read_, total_);
  }

  void after_step(const RunState& run) override {
    pass_on_stop();
    if (!options_.observer) return;
    const Engine& engine = run.engine;
    StepView view;
    view.step = run.step_count;
    view.chars_read = engine.stream.chars_read;
    std::string_view window = engine.stream.window;
    view.window = window.substr(0, kWindowShown);
    view.percept_size = engine.generator.percept_size;
    view.percept_text = engine.scan.percept_text;
    StepViewAccess::set_percept_units(view, engine.scan.unit_ends);
    // After a step every slot up to the count holds a positive weight.
    StepViewAccess::set_units(view, engine.lexicon,
                              static_cast<std::size_t>(engine.lexicon.count));
    options_.observer(view);
  }

  // The pairs write_final_lexicon() writes: slots up to the count, those
  // weighing 0 or more.
  void after_steps(const RunState& run) override {
    if (!options_.keep_final_lexicon) return;
    const Lexicon& lexicon = run.engine.lexicon;
    const float count = lexicon.count;
    for (long i = 1; i <= count; ++i) {
      float weight = lexicon.weight(i);
      if (weight < 0) continue;
      final_lexicon_.units.emplace_back(lexicon.unit(i));
      final_lexicon_.weights.push_back(weight);
    }
  }

  FinalLexicon take_final_lexicon() { return std::move(final_lexicon_); }

  // The last progress, once the run is over.
  void finish() {
    if (options_.progress && stepped_) options_.progress(chars_read_, total_);
  }

 private:
  // The caller's stop becomes the run's own request, seen at the next
  // check point; twice a step keeps a stop within microseconds.
  void pass_on_stop() {
    if (options_.stop != nullptr && options_.stop->stop_requested()) events_.request_stop();
  }

  const RunOptions& options_;
  RunEvents& events_;
  bool stepped_ = false;
  bool shown_ = false;
  long last_shown_ = 0;
  double chars_read_ = 0;
  double total_ = 0;
  FinalLexicon final_lexicon_;
};

// The first line of what the program writes on standard output.
std::string first_line(const std::string& output) {
  std::size_t start = output.find_first_not_of("\r\n");
  if (start == std::string::npos) return std::string();
  std::size_t end = output.find_first_of("\r\n", start);
  return output.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

RunResult run_on(FileHost& host, const RunOptions& options) {
  // No terminal: the console keeps its model and sends nothing.
  Console console([](std::string_view) {}, false);
  RunEvents events;
  // A stop asked for before the run ends it at its first check point.
  if (options.stop != nullptr && options.stop->stop_requested()) events.request_stop();
  std::string output;
  EndingIO io;
  io.write_output = [&output](std::string_view bytes) { output += bytes; };
  io.console_input_output = false;
  LibraryObserver observer(options, events);
  bool observed = options.observer || options.progress || options.stop != nullptr ||
                  options.keep_final_lexicon;
  RunResult result;
  result.status = run_session(host, console, events, io, observed ? &observer : nullptr);
  result.report = first_line(output);
  result.failure_code =
      result.status != 0 && result.status != kBreakExitStatus ? result.status : 0;
  result.complete = result.status == 0;
  if (result.complete) result.final_lexicon = observer.take_final_lexicon();
  observer.finish();
  return result;
}

}  // namespace

RunResult run_directory(const std::string& directory, const RunOptions& options) {
  PosixHost host(directory);
  return run_on(host, options);
}

RunResult run_files(std::string_view parameter_file, const FileMap& files,
                    const RunOptions& options) {
  MemoryHost host;
  for (const auto& [name, bytes] : files) {
    std::string path = name;
    for (char& c : path) {
      if (c == '\\') c = '/';
    }
    host.add_file(path, bytes);
  }
  host.add_file(kParameterFileName, std::string(parameter_file));
  RunResult result = run_on(host, options);
  if (const std::string* bytes = host.file(kResultFileName)) result.result_file = *bytes;
  return result;
}

ParameterReading read_parameter_file(std::string_view parameter_file) {
  MemoryHost host;
  host.add_file(kParameterFileName, std::string(parameter_file));
  ParameterReading reading;
  ParameterLog log;
  std::string output;
  EndingIO io;
  io.write_output = [&output](std::string_view bytes) { output += bytes; };
  Console console([](std::string_view) {}, false);
  RunEvents events;
  int status = run_in_session(host, console, events, io, [&](RunState& state) {
    read_parameters(state, &log);
    reading.seed = state.engine.generator.seed;
    reading.decay = state.engine.parameters.decay;
    reading.interference = state.engine.parameters.interference;
  });
  std::size_t previous = 0;
  for (const FieldRecord& record : log) {
    ParameterField field;
    field.name = record.name;
    field.index = record.index;
    field.is_number = record.is_number;
    field.number = record.number;
    field.text = record.text;
    field.source = std::string(parameter_file.substr(previous, record.end_offset - previous));
    previous = record.end_offset;
    reading.fields.push_back(std::move(field));
  }
  reading.unread_bytes = parameter_file.size() - std::min(previous, parameter_file.size());
  if (status != 0) {
    reading.failure_code = status;
    reading.report = first_line(output);
  }
  return reading;
}

std::size_t number_length(std::string_view text) {
  std::size_t used = 0;
  try {
    value_of_text(text, &used);
  } catch (const Failure&) {
    // A number out of range or against its type mark still has its length.
  }
  return used;
}

}  // namespace unitlearn
