// The library's entry points for Python: runs in a directory or in memory,
// with an observer, a progress callback and a stop; the parameter reader;
// the version; a batch of a study's runs made and scored (score/).  The Python package (python/unitlearn) builds its tables and
// classes on these; nothing here is meant to be used directly.
//
// The interpreter lock is released while the engine works, so runs on
// several Python threads proceed in parallel.  A callback takes the lock
// back for its call.  An exception raised by a callback (KeyboardInterrupt
// included) ends the run as a stop does, with its files closed, and is
// raised again to the caller of the run.
#include <pybind11/functional.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "base/failure.h"
#include "base/single.h"
#include "score/batch_columns.h"
#include "score/batch_runner.h"
#include "score/csv_lines.h"
#include "score/run_scoring.h"
#include "score/tenths.h"
#include "unitlearn/unitlearn.h"

// The test phase (python/unitlearn/test_phase.py).
#include "testphase/choice.h"
#include "testphase/reading.h"
#include "textio/file_name.h"

namespace py = pybind11;

namespace {

// Texts from the run (units, windows, percepts) are bytes; Python sees them
// as UTF-8 with undecodable bytes kept as surrogates, so that encoding them
// back with "surrogateescape" gives the same bytes.
py::str text(std::string_view bytes) {
  PyObject* s = PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()),
                                     "surrogateescape");
  if (s == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(s);
}

// A step as the observer sees it.  It holds the library's view only during
// the observer call; afterwards every access raises.
class Step {
 public:
  explicit Step(const unitlearn::StepView* view) : view_(view) {}
  void close() { view_ = nullptr; }

  const unitlearn::StepView& view() const {
    if (view_ == nullptr) {
      throw std::runtime_error("a Step is valid only during the observer call that receives it");
    }
    return *view_;
  }

 private:
  const unitlearn::StepView* view_;
};

py::list percept_units(const Step& s) {
  const unitlearn::StepView& v = s.view();
  py::list units;
  for (std::size_t k = 0; k < v.percept_unit_count(); ++k) units.append(text(v.percept_unit(k)));
  return units;
}

// The lexicon after the step, heaviest first: (unit, weight) pairs, the
// first `top` of them when `top` is given.
py::list lexicon(const Step& s, std::optional<std::size_t> top) {
  const unitlearn::StepView& v = s.view();
  std::size_t n = v.unit_count();
  if (top && *top < n) n = *top;
  py::list units;
  for (std::size_t rank = 0; rank < n; ++rank) {
    units.append(py::make_tuple(text(v.unit(rank)), static_cast<double>(v.weight(rank))));
  }
  return units;
}

// Keeps, for every step, the characters read and the units the step took,
// and the final lexicon (taken once, when the run ends), without the
// interpreter lock.  Given as the observer of one run at a time, it is fed
// by the run's thread; read it once the run is over.  For runs on many
// threads: a Python call per step would have them queue for the lock.
class PerceptRecorder {
 public:
  void record(const unitlearn::StepView& view) {
    chars_read_.push_back(view.chars_read);
    for (std::size_t k = 0; k < view.percept_unit_count(); ++k) {
      texts_.append(view.percept_unit(k));
      unit_ends_.push_back(texts_.size());
    }
    step_ends_.push_back(unit_ends_.size());
  }

  // The run is over: its final lexicon is the one after its last step.
  void finish(unitlearn::RunResult& result) {
    if (!chars_read_.empty()) lexicon_ = std::move(result.final_lexicon);
  }

  // The lexicon after the last step of a run that ended normally, heaviest
  // first: (unit, weight) pairs, each weight the single the run held.
  // Empty when the run did not end normally or made no step.
  py::list lexicon() const {
    py::list out;
    for (std::size_t rank = 0; rank < lexicon_.units.size(); ++rank) {
      out.append(py::make_tuple(text(lexicon_.units[rank]),
                                static_cast<double>(lexicon_.weights[rank])));
    }
    return out;
  }

  // (chars_read, [unit, ...]) for every step recorded, in order.
  py::list steps() const {
    py::list out;
    std::size_t unit = 0;
    std::size_t at = 0;
    for (std::size_t s = 0; s < chars_read_.size(); ++s) {
      py::list units;
      for (; unit < step_ends_[s]; ++unit) {
        units.append(text(std::string_view(texts_).substr(at, unit_ends_[unit] - at)));
        at = unit_ends_[unit];
      }
      out.append(py::make_tuple(chars_read_[s], units));
    }
    return out;
  }

 private:
  std::vector<double> chars_read_;     // per step
  std::vector<std::size_t> step_ends_;  // per step: its last unit + 1
  std::string texts_;                   // every unit taken, joined
  std::vector<std::size_t> unit_ends_;  // per unit: its end in texts_
  unitlearn::FinalLexicon lexicon_;
};

// The caller's callbacks as the library's.  Each takes the interpreter
// lock; on the main thread the progress hook also lets a pending
// KeyboardInterrupt end the run (the interpreter handles signals only
// there, between calls like this one).
unitlearn::RunOptions options_of(const py::object& observer, const py::object& progress,
                                 const unitlearn::StopSource* stop) {
  unitlearn::RunOptions options;
  options.stop = stop;
  if (py::isinstance<PerceptRecorder>(observer)) {
    PerceptRecorder* recorder = observer.cast<PerceptRecorder*>();
    options.observer = [recorder](const unitlearn::StepView& view) { recorder->record(view); };
    options.keep_final_lexicon = true;
  } else if (!observer.is_none()) {
    options.observer = [observer](const unitlearn::StepView& view) {
      py::gil_scoped_acquire lock;
      py::object step = py::cast(Step(&view));
      Step* held = step.cast<Step*>();
      try {
        observer(step);
      } catch (...) {
        held->close();
        throw;
      }
      held->close();
    };
  }
  // Signals reach only the main thread: runs on other threads without a
  // progress callback never take the lock.
  py::module_ threading = py::module_::import("threading");
  bool main_thread = threading.attr("current_thread")().is(threading.attr("main_thread")());
  if (!progress.is_none() || main_thread) {
    options.progress = [progress](double chars_read, double total) {
      py::gil_scoped_acquire lock;
      if (PyErr_CheckSignals() != 0) throw py::error_already_set();
      if (!progress.is_none()) progress(chars_read, total);
    };
  }
  return options;
}

// What a run ended with, for the Python side.
py::dict outcome(const unitlearn::RunResult& r) {
  py::dict d;
  d["status"] = r.status;
  d["failure_code"] = r.failure_code;
  d["report"] = py::str(r.report);
  d["complete"] = r.complete;
  d["result_file"] = r.result_file ? py::object(py::bytes(*r.result_file)) : py::object(py::none());
  return d;
}

// A recorder given as the observer gets the run's final lexicon.
void finish_recorder(const py::object& observer, unitlearn::RunResult& result) {
  if (py::isinstance<PerceptRecorder>(observer)) observer.cast<PerceptRecorder*>()->finish(result);
}

py::dict run_files(const py::bytes& parameter_file, const unitlearn::FileMap& files,
                   const py::object& observer, const py::object& progress,
                   const unitlearn::StopSource* stop) {
  std::string parameters = parameter_file;
  unitlearn::RunOptions options = options_of(observer, progress, stop);
  unitlearn::RunResult result;
  {
    py::gil_scoped_release unlocked;
    result = unitlearn::run_files(parameters, files, options);
  }
  finish_recorder(observer, result);
  return outcome(result);
}

py::dict run_directory(const std::string& directory, const py::object& observer,
                       const py::object& progress, const unitlearn::StopSource* stop) {
  unitlearn::RunOptions options = options_of(observer, progress, stop);
  unitlearn::RunResult result;
  {
    py::gil_scoped_release unlocked;
    result = unitlearn::run_directory(directory, options);
  }
  finish_recorder(observer, result);
  return outcome(result);
}

py::dict read_parameter_file(const py::bytes& parameter_file) {
  std::string bytes = parameter_file;
  unitlearn::ParameterReading reading = unitlearn::read_parameter_file(bytes);
  py::list fields;
  for (const unitlearn::ParameterField& f : reading.fields) {
    py::dict field;
    field["name"] = f.name;
    field["index"] = f.index;
    field["is_number"] = f.is_number;
    field["number"] = static_cast<double>(f.number);
    field["text"] = py::bytes(f.text);
    field["source"] = py::bytes(f.source);
    fields.append(field);
  }
  py::dict d;
  d["fields"] = fields;
  d["failure_code"] = reading.failure_code;
  d["report"] = py::str(reading.report);
  d["seed"] = static_cast<double>(reading.seed);
  d["decay"] = static_cast<double>(reading.decay);
  d["interference"] = static_cast<double>(reading.interference);
  d["unread_bytes"] = reading.unread_bytes;
  return d;
}


// --- The test phase (unitlearn.test_phase) ---------------------------------
// A run's final lexicon as (units, weights) and its trials as (target, foil)
// pairs; the work is done without the interpreter lock.

unitlearn::ChoiceRule choice_rule(const std::string& familiarity, const std::string& kind,
                                  double tau, float threshold, int max_items) {
  unitlearn::ChoiceRule rule;
  if (familiarity == "weight") {
    rule.familiarity = unitlearn::Familiarity::kWeight;
  } else if (familiarity == "parse") {
    rule.familiarity = unitlearn::Familiarity::kParse;
  } else {
    throw std::invalid_argument("familiarity is \"weight\" or \"parse\"");
  }
  if (kind == "luce") {
    rule.kind = unitlearn::ChoiceKind::kLuce;
  } else if (kind == "softmax") {
    rule.kind = unitlearn::ChoiceKind::kSoftmax;
  } else {
    throw std::invalid_argument("the choice is \"luce\" or \"softmax\"");
  }
  rule.tau = tau;
  rule.threshold = threshold;
  rule.max_items = max_items;
  return rule;
}

// (target familiarities, foil familiarities, probabilities, simulated choices).
py::tuple test_phase(const std::vector<std::string>& units, const std::vector<float>& weights,
                     const std::vector<std::pair<std::string, std::string>>& trials,
                     const std::string& familiarity, const std::string& kind, double tau,
                     float threshold, int max_items, std::uint64_t seed) {
  unitlearn::ChoiceRule rule = choice_rule(familiarity, kind, tau, threshold, max_items);
  std::vector<unitlearn::Trial> given;
  given.reserve(trials.size());
  for (const auto& [target, foil] : trials) given.push_back({target, foil});
  std::vector<unitlearn::TrialOutcome> out;
  {
    py::gil_scoped_release unlocked;
    unitlearn::TestLexicon lexicon(units, weights);
    out = unitlearn::run_test_phase(lexicon, given, rule, seed);
  }
  std::vector<double> target(out.size()), foil(out.size()), p(out.size());
  std::vector<bool> chose(out.size());
  for (std::size_t k = 0; k < out.size(); ++k) {
    target[k] = out[k].target_familiarity;
    foil[k] = out[k].foil_familiarity;
    p[k] = out[k].p;
    chose[k] = out[k].chose_target;
  }
  return py::make_tuple(target, foil, p, chose);
}

// The choice rule alone, over pairs of familiarities that come from
// elsewhere (the baselines' statistics): one home for the rule.
std::vector<double> choice_probabilities(const std::vector<double>& targets,
                                         const std::vector<double>& foils,
                                         const std::string& kind, double tau) {
  if (targets.size() != foils.size()) {
    throw std::invalid_argument("as many target familiarities as foil familiarities are needed");
  }
  unitlearn::ChoiceRule rule = choice_rule("weight", kind, tau, 1, 3);
  unitlearn::check_rule(rule);
  std::vector<double> p(targets.size());
  for (std::size_t k = 0; k < p.size(); ++k) {
    p[k] = unitlearn::choice_probability(targets[k], foils[k], rule);
  }
  return p;
}

std::vector<std::string> read_unit(const std::vector<std::string>& units,
                                   const std::vector<float>& weights, const std::string& item,
                                   float threshold, int max_items) {
  return unitlearn::read_unit(unitlearn::TestLexicon(units, weights), item, threshold,
                              max_items);
}
// --- end of the test phase ---------------------------------------------------

// --- A batch of a study's runs, made and scored without the lock ---------

std::vector<std::string> byte_strings(const py::list& items) {
  std::vector<std::string> out;
  out.reserve(items.size());
  for (const py::handle& item : items) out.push_back(item.cast<std::string>());
  return out;
}

std::shared_ptr<unitlearn::ScoringCondition> scoring_condition(
    const std::string& data_file, const py::bytes& stream, const py::list& tokens,
    const std::vector<long>& record_ends, const py::list& words, const py::list& part_words,
    const py::list& nonwords) {
  unitlearn::GoldUnits units{byte_strings(words), byte_strings(part_words),
                             byte_strings(nonwords)};
  return std::make_shared<unitlearn::ScoringCondition>(data_file, std::string(stream),
                                                       byte_strings(tokens), record_ends,
                                                       std::move(units));
}

template <typename T>
py::array_t<T> array_of(const std::vector<T>& values) {
  py::array_t<T> out(static_cast<py::ssize_t>(values.size()));
  if (!values.empty()) std::memcpy(out.mutable_data(), values.data(), values.size() * sizeof(T));
  return out;
}

py::array_t<bool> array_of(const std::vector<bool>& values) {
  py::array_t<bool> out(static_cast<py::ssize_t>(values.size()));
  bool* data = out.mutable_data();
  for (std::size_t k = 0; k < values.size(); ++k) data[k] = values[k];
  return out;
}

// An object array of str: each distinct text decoded once, then shared.
py::array text_array(const unitlearn::TextColumn& column) {
  std::vector<py::str> decoded;
  decoded.reserve(column.distinct.size());
  for (const std::string& t : column.distinct) decoded.push_back(text(t));
  py::array out(py::dtype("O"),
                std::vector<py::ssize_t>{static_cast<py::ssize_t>(column.index.size())});
  auto** data = static_cast<PyObject**>(out.mutable_data());
  for (std::size_t k = 0; k < column.index.size(); ++k) {
    PyObject* s = decoded[column.index[k]].ptr();
    Py_INCREF(s);
    data[k] = s;
  }
  return out;
}

// A block of float columns: a 2-D array, one row per column.
py::array_t<double> block_array(const unitlearn::FloatBlock& block) {
  const std::size_t rows = block.columns ? block.values.size() / block.columns : 0;
  py::array_t<double> out(
      {static_cast<py::ssize_t>(block.columns), static_cast<py::ssize_t>(rows)});
  if (!block.values.empty()) {
    std::memcpy(out.mutable_data(), block.values.data(), block.values.size() * sizeof(double));
  }
  return out;
}

py::object column_array(const unitlearn::ColumnValues& values) {
  return std::visit(
      [](const auto& v) -> py::object {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, unitlearn::TextColumn>) {
          return text_array(v);
        } else if constexpr (std::is_same_v<V, unitlearn::FloatBlock>) {
          return block_array(v);
        } else {
          return array_of(v);
        }
      },
      values);
}

// The calling thread's processor time: what a batch spent without the
// lock, for the study benchmark's account of the rest.
double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Each job: (parameter file, stream length, curve values, top k, by top,
// threshold, top), read with the lock.
std::vector<unitlearn::ScoringJob> scoring_jobs(const py::list& jobs,
                                                std::size_t run_numbers) {
  if (run_numbers != jobs.size()) throw std::invalid_argument("one run number a job");
  std::vector<unitlearn::ScoringJob> batch;
  batch.reserve(jobs.size());
  for (const py::handle& item : jobs) {
    py::tuple t = item.cast<py::tuple>();
    unitlearn::ScoringJob job;
    job.parameter_file = t[0].cast<std::string>();
    job.stream_length = t[1].cast<float>();
    job.curve_values = t[2].cast<std::size_t>();
    job.top_k = t[3].cast<double>();
    job.word_list.by_top = t[4].cast<bool>();
    job.word_list.threshold = t[5].cast<double>();
    job.word_list.top = t[6].cast<long long>();
    batch.push_back(std::move(job));
  }
  return batch;
}

// {"needs_reference": bool, table: {column: array}} (see batch_columns.h;
// a text column is an object array of str), made with the lock.
py::dict columns_dict(const unitlearn::BatchColumns& columns) {
  py::dict d;
  d["needs_reference"] = columns.needs_reference;
  for (const unitlearn::BatchTable& table : columns.tables) {
    py::dict t;
    for (const unitlearn::Column& c : table.columns) t[py::str(c.name)] = column_array(c.values);
    d[py::str(table.name)] = t;
  }
  return d;
}

// The runs of `jobs` (their numbers `runs`), their scoring and their
// columns go without the interpreter lock, one after the other on this
// thread; with the lock, the columns only become arrays.  Gives
// columns_dict() with "unlocked_seconds": the thread's processor time
// without the lock.
py::dict score_batch(const std::shared_ptr<unitlearn::ScoringCondition>& condition,
                     const py::list& jobs, const std::vector<std::int64_t>& run_numbers,
                     const unitlearn::StopSource* stop) {
  std::vector<unitlearn::ScoringJob> batch = scoring_jobs(jobs, run_numbers.size());
  unitlearn::BatchColumns columns;
  double unlocked_seconds = 0;
  {
    py::gil_scoped_release unlocked;
    const double started = thread_seconds();
    std::vector<unitlearn::RunScores> runs;
    runs.reserve(batch.size());
    for (const unitlearn::ScoringJob& job : batch) {
      runs.push_back(unitlearn::score_run(*condition, job, stop));
    }
    columns = unitlearn::batch_columns(runs, run_numbers);
    unlocked_seconds = thread_seconds() - started;
  }
  py::dict d = columns_dict(columns);
  d["unlocked_seconds"] = unlocked_seconds;
  return d;
}

// A BatchRunner for Python: batches added as score_batch takes them, taken
// back as score_batch gives them.  The lock is let go while the caller
// waits and while the runner's threads end.  A batch's own stop is held
// until the batch is taken or the runner closed (its runs are over then).
class PyBatchRunner {
 public:
  PyBatchRunner(std::size_t threads, const unitlearn::StopSource* stop)
      : runner_(std::make_unique<unitlearn::BatchRunner>(threads, stop)) {}
  ~PyBatchRunner() { close(); }

  void add(const std::shared_ptr<unitlearn::ScoringCondition>& condition, const py::list& jobs,
           const std::vector<std::int64_t>& run_numbers, const py::object& stop) {
    unitlearn::BatchRunner& runner = open();
    unitlearn::ScoringBatch batch{condition, scoring_jobs(jobs, run_numbers.size()),
                                  run_numbers};
    if (!stop.is_none()) batch.stop = stop.cast<const unitlearn::StopSource*>();
    runner.add(std::move(batch));
    stops_.push_back(stop);
  }

  // The oldest batch's columns, or None when `wait` seconds pass first.
  py::object take(double wait) {
    unitlearn::BatchRunner& runner = open();
    if (runner.pending() == 0) throw std::logic_error("take: no batch was added");
    std::optional<unitlearn::BatchColumns> columns;
    try {
      py::gil_scoped_release unlocked;
      columns = runner.take(std::chrono::milliseconds(static_cast<long long>(1e3 * wait)));
    } catch (...) {
      stops_.pop_front();  // the batch that failed is taken
      throw;
    }
    if (!columns) return py::none();
    stops_.pop_front();
    return columns_dict(*columns);
  }

  std::size_t pending() const { return runner_ ? runner_->pending() : 0; }

  // What has not started never will; the runs under way end, then the
  // threads.
  void close() {
    if (!runner_) return;
    std::unique_ptr<unitlearn::BatchRunner> runner = std::move(runner_);
    if (Py_IsInitialized() && PyGILState_Check()) {
      {
        py::gil_scoped_release unlocked;
        runner.reset();
      }
      stops_.clear();
    } else {
      runner.reset();
      for (py::object& stop : stops_) stop.release();  // no lock to let them go with
    }
  }

 private:
  unitlearn::BatchRunner& open() {
    if (!runner_) throw std::logic_error("the batch runner is closed");
    return *runner_;
  }

  std::unique_ptr<unitlearn::BatchRunner> runner_;
  std::deque<py::object> stops_;  // one a batch not taken
};

// A table's CSV lines (see score/csv_lines.h) from its columns, each
// (kind, values, missing): kind "int" (values an int64 array, missing None
// or a bool array), "float" (a float64 array), "bool" (a bool array) or
// "text" (a list of str; other values are written as their str()).  The
// values are borrowed as they are; the text is made without the lock.
py::bytes csv_lines(const py::list& columns, std::size_t rows) {
  using Kind = unitlearn::CsvColumn::Kind;
  std::vector<unitlearn::CsvColumn> out;
  std::vector<py::object> kept;  // what the borrowed pointers point into
  std::vector<std::vector<std::string_view>> texts;
  texts.reserve(columns.size());
  for (const py::handle& item : columns) {
    py::tuple t = item.cast<py::tuple>();
    const std::string kind = t[0].cast<std::string>();
    unitlearn::CsvColumn c;
    auto borrow = [&](auto tag, py::handle values) {
      using T = decltype(tag);
      auto array = py::array_t<T, py::array::c_style | py::array::forcecast>::ensure(values);
      if (!array || array.ndim() != 1 || static_cast<std::size_t>(array.size()) != rows) {
        throw std::invalid_argument("csv_lines: a column of " + kind +
                                    " not of the rows' length");
      }
      kept.push_back(array);
      return array.data();
    };
    if (kind == "int") {
      c.kind = Kind::kInt;
      c.ints = borrow(std::int64_t{}, t[1]);
      if (!t[2].is_none()) c.missing = borrow(bool{}, t[2]);
    } else if (kind == "float") {
      c.kind = Kind::kFloat;
      c.floats = borrow(double{}, t[1]);
    } else if (kind == "bool") {
      c.kind = Kind::kBool;
      c.flags = borrow(bool{}, t[1]);
    } else if (kind == "text") {
      c.kind = Kind::kText;
      py::list values = t[1].cast<py::list>();
      if (values.size() != rows) {
        throw std::invalid_argument("csv_lines: a text column not of the rows' length");
      }
      kept.push_back(values);
      std::vector<std::string_view>& views = texts.emplace_back();
      views.reserve(rows);
      for (std::size_t k = 0; k < rows; ++k) {
        PyObject* value = PyList_GET_ITEM(values.ptr(), static_cast<py::ssize_t>(k));
        if (!PyUnicode_Check(value)) {
          kept.push_back(py::str(value));
          value = kept.back().ptr();
        }
        Py_ssize_t size = 0;
        const char* data = PyUnicode_AsUTF8AndSize(value, &size);
        if (data == nullptr) {
          // Undecodable bytes, kept as lone surrogates: back to those bytes.
          PyErr_Clear();
          PyObject* encoded = PyUnicode_AsEncodedString(value, "utf-8", "surrogateescape");
          if (encoded == nullptr) throw py::error_already_set();
          kept.push_back(py::reinterpret_steal<py::object>(encoded));
          data = PyBytes_AS_STRING(encoded);
          size = PyBytes_GET_SIZE(encoded);
        }
        views.emplace_back(data, static_cast<std::size_t>(size));
      }
      c.texts = views.data();
    } else {
      throw std::invalid_argument("csv_lines: no column kind " + kind);
    }
    out.push_back(c);
  }
  std::string lines;
  {
    py::gil_scoped_release unlocked;
    lines = unitlearn::csv_lines(out, rows);
  }
  return py::bytes(lines);
}

}  // namespace

// --- Fits: many runs over one stream, each giving only the final weights of
// chosen units.  A fit makes hundreds of thousands of short runs and needs
// only a few weights of each, so the whole batch runs without the
// interpreter lock and hands back one row of numbers per run.
namespace fit_batch {

// The weight of `unit` at its best rank in `lexicon`; 0 when it is not there.
float weight_of(const unitlearn::FinalLexicon& lexicon, std::string_view unit) {
  for (std::size_t rank = 0; rank < lexicon.units.size(); ++rank) {
    if (lexicon.units[rank] == unit) return lexicon.weights[rank];
  }
  return 0.0F;
}

// Runs every parameter file over `stream` (named `data_file`), one after the
// other on the calling thread; returns (statuses, weights), weights[r][k]
// the final weight of units[k] in run r (0 when the run did not end
// normally).
py::tuple final_weights(const std::vector<py::bytes>& parameter_files,
                        const std::string& data_file, const py::bytes& stream,
                        const std::vector<py::bytes>& units) {
  std::vector<std::string> prms(parameter_files.begin(), parameter_files.end());
  std::vector<std::string> wanted(units.begin(), units.end());
  unitlearn::FileMap files{{data_file, std::string(stream)}};
  std::vector<int> statuses(prms.size(), 0);
  std::vector<double> weights(prms.size() * wanted.size(), 0.0);
  {
    py::gil_scoped_release unlocked;
    unitlearn::RunOptions options;
    options.keep_final_lexicon = true;
    for (std::size_t r = 0; r < prms.size(); ++r) {
      unitlearn::RunResult result = unitlearn::run_files(prms[r], files, options);
      statuses[r] = result.status;
      if (!result.complete) continue;
      for (std::size_t k = 0; k < wanted.size(); ++k) {
        weights[r * wanted.size() + k] =
            static_cast<double>(weight_of(result.final_lexicon, wanted[k]));
      }
    }
  }
  py::list rows;
  for (std::size_t r = 0; r < prms.size(); ++r) {
    py::list row;
    for (std::size_t k = 0; k < wanted.size(); ++k) row.append(weights[r * wanted.size() + k]);
    rows.append(row);
  }
  return py::make_tuple(py::cast(statuses), rows);
}

void bind(py::module_& m) {
  m.def("final_weights", &final_weights, py::arg("parameter_files"), py::arg("data_file"),
        py::arg("stream"), py::arg("units"),
        "Runs each parameter file over the stream without the interpreter lock; "
        "(statuses, weights): per run its exit status and the final weights of the units.");
}

}  // namespace fit_batch

PYBIND11_MODULE(_native, m) {
  m.doc() = "The unitlearn library, bound for the unitlearn package.";

  py::class_<unitlearn::StopSource>(m, "StopSource",
                                    "Stops the runs it is given to, from any thread.")
      .def(py::init<>())
      .def("request_stop", &unitlearn::StopSource::request_stop,
           "Ends every run using this source at its next check point (status 130).")
      .def_property_readonly("stop_requested", &unitlearn::StopSource::stop_requested);

  py::class_<Step>(m, "Step",
                   "One step of a run, as its trace record holds it; valid only during the "
                   "observer call that receives it.")
      .def_property_readonly("step", [](const Step& s) { return double(s.view().step); })
      .def_property_readonly("chars_read",
                             [](const Step& s) { return double(s.view().chars_read); })
      .def_property_readonly("window", [](const Step& s) { return text(s.view().window); })
      .def_property_readonly("percept_size",
                             [](const Step& s) { return double(s.view().percept_size); })
      .def_property_readonly("percept", [](const Step& s) { return text(s.view().percept_text); })
      .def_property_readonly("percept_units", &percept_units)
      .def_property_readonly("unit_count", [](const Step& s) { return s.view().unit_count(); })
      .def("lexicon", &lexicon, py::arg("top") = py::none());

  py::class_<PerceptRecorder>(m, "PerceptRecorder",
                              "An observer kept in the library: every step's characters read "
                              "and units taken, recorded without the interpreter lock.")
      .def(py::init<>())
      .def("steps", &PerceptRecorder::steps,
           "(chars_read, [units]) for every step recorded, in order.")
      .def("lexicon", &PerceptRecorder::lexicon,
           "The lexicon after the last step of a run that ended normally: (unit, weight) "
           "pairs, heaviest first; empty after a failure or a stop, or without a step.");

  m.def("version", &unitlearn::version);
  m.attr("LONGEST_STREAM") = unitlearn::kLongestStream;
  m.attr("LONGEST_FILE_NAME") = unitlearn::kLongestFileName;
  m.def(
      "single",
      [](double value) {
        // Stored as a run stores a value (base/single.h), the one home of
        // that rounding; beyond the single range: ValueError.
        try {
          return static_cast<double>(unitlearn::store(value));
        } catch (const unitlearn::Failure&) {
          throw py::value_error("beyond the range of a single");
        }
      },
      py::arg("value"), "The nearest single (halves to even); ValueError past the range.");
  m.def("run_files", &run_files, py::arg("parameter_file"), py::arg("files"),
        py::arg("observer") = py::none(), py::arg("progress") = py::none(),
        py::arg("stop") = nullptr);
  m.def("run_directory", &run_directory, py::arg("directory"),
        py::arg("observer") = py::none(), py::arg("progress") = py::none(),
        py::arg("stop") = nullptr);
  m.def("read_parameter_file", &read_parameter_file, py::arg("parameter_file"));
  m.def(
      "number_length",
      [](const py::bytes& text) { return unitlearn::number_length(std::string(text)); },
      py::arg("text"));

  // The test phase.
  m.def("test_phase", &test_phase, py::arg("units"), py::arg("weights"), py::arg("trials"),
        py::arg("familiarity"), py::arg("kind"), py::arg("tau"), py::arg("threshold"),
        py::arg("max_items"), py::arg("seed"));
  m.def("choice_probabilities", &choice_probabilities, py::arg("targets"), py::arg("foils"),
        py::arg("kind"), py::arg("tau"));
  m.def("read_unit", &read_unit, py::arg("units"), py::arg("weights"), py::arg("item"),
        py::arg("threshold"), py::arg("max_items"));
  py::class_<unitlearn::ScoringCondition, std::shared_ptr<unitlearn::ScoringCondition>>(
      m, "ScoringCondition",
      "A stream with its gold lists, made once for every batch of its runs.")
      .def(py::init(&scoring_condition), py::arg("data_file"), py::arg("stream"),
           py::arg("tokens"), py::arg("record_ends"), py::arg("words"), py::arg("part_words"),
           py::arg("nonwords"));
  m.def("score_batch", &score_batch, py::arg("condition"), py::arg("jobs"), py::arg("runs"),
        py::arg("stop") = nullptr,
        "Makes and scores a batch of runs without the interpreter lock; see scoring.py.");
  py::class_<PyBatchRunner>(
      m, "BatchRunner",
      "Batches of runs made and scored on threads of the library's own, without the "
      "interpreter lock, each handed back whole in the order added; see study/runners.py.")
      .def(py::init<std::size_t, const unitlearn::StopSource*>(), py::arg("threads"),
           py::arg("stop") = nullptr, py::keep_alive<1, 3>())
      .def("add", &PyBatchRunner::add, py::arg("condition"), py::arg("jobs"), py::arg("runs"),
           py::arg("stop") = py::none(),
           "Queues a batch, as score_batch takes it; `stop` (a StopSource): the stop its runs "
           "heed, instead of the runner's.")
      .def("take", &PyBatchRunner::take, py::arg("wait"),
           "The oldest batch's columns, as score_batch gives them, or None after `wait` "
           "seconds.")
      .def_property_readonly("pending", &PyBatchRunner::pending)
      .def("close", &PyBatchRunner::close,
           "No run starts after this; waits for the runs under way.");
  m.def("csv_lines", &csv_lines, py::arg("columns"), py::arg("rows"),
        "A table's CSV lines from its columns, made without the interpreter lock; see "
        "study/csvfile.py.");
  m.def(
      "step_tenths",
      [](const std::vector<float>& chars_read, float stream_length) {
        return unitlearn::step_tenths(chars_read, stream_length);
      },
      py::arg("chars_read"), py::arg("stream_length"),
      "The tenth (1 to 10) of each step, by the learning curves' cut.");
  fit_batch::bind(m);
}
