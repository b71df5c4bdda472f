// unitlearn: unit (chunk) learning over a stream of items, as a library.
//
// A run is configured by a parameter file (prm98.tmp), walks a data file of
// items and writes a result file (resp98.tmp): exactly what the unitlearn
// program does in its working directory, byte for byte.  The library runs
// such a case wherever its files are:
//
//   - in a directory:
//
//       unitlearn::RunResult r = unitlearn::run_directory("/data/subject-07");
//       if (r.status != 0) std::cerr << r.report << "\n";
//       // /data/subject-07/resp98.tmp now holds the result.
//
//   - in memory, the parameter file's bytes and the data files by name:
//
//       unitlearn::FileMap files = {{"stream.txt", stream_bytes}};
//       unitlearn::RunResult r = unitlearn::run_files(prm_bytes, files);
//       if (r.complete) use(*r.result_file);
//
// Both give the exit status, the failure report and the result bytes the
// program would give for the same files.  A run may be followed step by
// step (an observer), report its progress, and be stopped by its caller.
//
// Thread safety: every function here may be called from many threads at
// once.  Runs share no state: each run has its own files, events and
// buffers, and many runs on many threads give, each, the bytes a separate
// process gives.  No function here touches the console, the terminal's
// modes, signal handlers or any process-wide setting.  A run's callbacks
// come on the thread that called run_directory() or run_files().
#ifndef UNITLEARN_UNITLEARN_H_
#define UNITLEARN_UNITLEARN_H_

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace unitlearn {

// The version of the program and of this library, e.g. "1.0".
const char* version();

// The exit status of a run ended by a break or a stop.
inline constexpr int kBreakStatus = 130;

// The longest stream length a run accepts, in characters (2^24): characters
// read are counted as a single, which counts exactly only that far.  A
// parameter file asking for more (16,777,218 or more; 16,777,217 is stored
// as 16,777,216) fails with 6, "Dépassement de capacité", once the result
// file is emptied and before the data file is opened.
inline constexpr long kLongestStream = 16777216;

// A lexicon, heaviest first: units[k] weighs weights[k] (the single the
// run held), at rank k + 1.
struct FinalLexicon {
  std::vector<std::string> units;
  std::vector<float> weights;
};

// What a run ended with.
struct RunResult {
  // The exit status the program would give: 0 after a normal end, the
  // failure's code (5 to 76) after a failure, kBreakStatus after a stop.
  int status = 0;
  // The failure's code; 0 when the run did not fail.
  int failure_code = 0;
  // The one line the program writes on standard output, without its line
  // ends: the failure's French report (UTF-8, e.g. "Fichier non trouvé dans
  // ligne Pas de numéro de ligne dans module KORVAL12 à l'adresse
  // 3F2A:91C0"), or "*Rupture*" after a stop; empty after a normal end.
  std::string report;
  // True when the result file is complete: the run ended normally and the
  // file was closed with its "curves" block (status 0).
  bool complete = false;
  // run_files() only: the bytes of resp98.tmp as the run left it, or
  // nullopt when there is none (the parameter file could not be read and
  // the caller gave no resp98.tmp).  run_directory() leaves it empty: the
  // file is in the directory.
  std::optional<std::string> result_file;
  // Only when RunOptions::keep_final_lexicon was set and the run ended
  // normally: the lexicon it ended with, the pairs report mode 2 writes
  // (whatever the report mode).  Empty otherwise.
  FinalLexicon final_lexicon;
};

// What a step leaves, as its trace record in the result file holds it.  A
// view is valid only during the observer call that receives it.
class StepView {
 public:
  // The step's number, 1 for the first.
  float step = 0;
  // Characters read from the data file after the step's fill.
  float chars_read = 0;
  // The first 50 characters of the window as the step saw it.
  std::string_view window;
  // The number of units the step was to take.
  float percept_size = 0;
  // The units taken, joined.
  std::string_view percept_text;

  // The units the step took, one after the other (their texts joined are
  // percept_text).  REQUIRES: k < percept_unit_count().
  std::size_t percept_unit_count() const { return unit_ends_count_; }
  std::string_view percept_unit(std::size_t k) const;

  // The lexicon after the step's ordering, heaviest first.
  // REQUIRES: rank < unit_count().
  std::size_t unit_count() const { return unit_count_; }
  std::string_view unit(std::size_t rank) const;
  float weight(std::size_t rank) const;

 private:
  friend struct StepViewAccess;
  const void* lexicon_ = nullptr;
  const std::size_t* unit_ends_ = nullptr;
  std::size_t unit_ends_count_ = 0;
  std::size_t unit_count_ = 0;
};

// A caller's request to stop a run, from any thread.  The run ends within
// its current step (microseconds) exactly as a break ends the program's
// run: status 130, report "*Rupture*", the result file closed with the
// bytes written so far and without its "curves" line.  Other runs are not
// touched.  A run that waits on a slow data source (a pipe that gives
// nothing) notices the stop when its read returns.  A source may serve
// several runs; it must outlive them.
class StopSource {
 public:
  void request_stop() noexcept { stop_.store(true, std::memory_order_relaxed); }
  bool stop_requested() const noexcept { return stop_.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> stop_{false};
};

struct RunOptions {
  // Called after each step with what its trace record holds (whatever the
  // report mode).  An exception thrown here ends the run (its files closed
  // as after a stop) and is rethrown to the caller of the run.
  std::function<void(const StepView&)> observer;
  // Called with the characters read and the stream length + 1 (what the
  // program's progress line shows), at most about 25 times a second, and
  // once more after the last step.  Exceptions: as for the observer.
  std::function<void(double chars_read, double total)> progress;
  // Ends the run when it asks for it; may be null.
  const StopSource* stop = nullptr;
  // Keep the final lexicon in RunResult::final_lexicon: one copy at the
  // end, where an observer would need one after every step.
  bool keep_final_lexicon = false;
};

// Runs the case whose files live in `directory`: prm98.tmp and resp98.tmp
// there, and the data file named in prm98.tmp relative to `directory`
// unless absolute (never through the process's working directory, which is
// not changed).  The directory's files end as the program leaves them.  A
// directory that cannot be opened gives the failure a missing prm98.tmp in
// a missing directory gives (76).
RunResult run_directory(const std::string& directory, const RunOptions& options = {});

// Files held in memory, by name as a parameter file names them ("stream.txt",
// "sub/stream.txt"; "\" and "/" both separate directories; "a/./b" and
// "a//b" name "a/b").  Directories exist where files lie under them.
using FileMap = std::map<std::string, std::string, std::less<>>;

// Runs the case held in memory: `parameter_file` is the bytes of prm98.tmp
// and `files` the other files of the run's directory (a resp98.tmp among
// them is the old result file that the run replaces).  Every name check and
// failure code of a run on disk applies, the 129-character limit included.
// The result file comes back in RunResult::result_file, byte-identical to
// the resp98.tmp that the program writes for the same files on disk.
RunResult run_files(std::string_view parameter_file, const FileMap& files,
                    const RunOptions& options = {});

// The parameter file as the program reads it, field by field.
struct ParameterField {
  // "data_file", "report_mode", "seed", "preload_flag", "preload_count",
  // "unit", "weight", "decay", "interference", "min_units", "max_units",
  // "max_items", "new_weight", "match_bonus", "repeat_bonus", "threshold",
  // "stream_length", "target_count", "target".
  std::string name;
  // The preloaded entry's or the target's number (1, 2, ...); 0 otherwise.
  int index = 0;
  // A number field: its value as read.  A text field: its text.
  bool is_number = false;
  float number = 0;
  std::string text;
  // The bytes of the file this field was read from, from the end of the
  // previous field through the separator that ended it.
  std::string source;
};

struct ParameterReading {
  // The fields read, in file order, up to the first failure.
  std::vector<ParameterField> fields;
  // The failure that stopped the reading (as the program would report it),
  // or 0 and "" when every field was read.
  int failure_code = 0;
  std::string report;
  // The values derived from the texts once the file is read (single
  // precision, as the run uses them); 0 when the reading failed first.
  float seed = 0;
  float decay = 0;
  float interference = 0;
  // Bytes of the file after the last field read: what the program ignores.
  std::size_t unread_bytes = 0;
};

// Reads `parameter_file` exactly as a run reads prm98.tmp.
ParameterReading read_parameter_file(std::string_view parameter_file);

// How many bytes of `text` the number at its start takes as a run reads a
// number (a number field's characters, or the seed, decay and interference
// texts): the tabs, blanks and line feeds before it, the number itself and a
// type mark after it.  The run ignores the rest.  A text that starts with
// no number gives the bytes before where it would start.
std::size_t number_length(std::string_view text);

}  // namespace unitlearn

#endif  // UNITLEARN_UNITLEARN_H_
