// A whole run, in memory, on an arbitrary parameter file and data file,
// through the library's run_files().
//
// The input is the parameter file's bytes, then kDataSeparator, then the
// bytes of the data file, which the run finds as "data.txt" (the name the
// seeds give; a mutated name is a missing file).  Without the separator the
// data file is empty.  After kStepBound steps the run is stopped, so that a
// run that would go on for long (a huge stream length over a data file that
// is its own growing result file, percepts of no units) ends as a stop.
//
// Beyond what the sanitizers see, each run must end as the program ends:
// status 0, complete, with no report and a result file with its curves;
// 130 with "*Rupture*", only when stopped; or a failure code with its
// report.  And after every step the lexicon holds at most 996 units of
// positive weight, heaviest first, and the percept's units make up its text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "unitlearn/unitlearn.h"

namespace {

constexpr char kDataSeparator = '\x1e';  // ASCII record separator
constexpr const char* kDataFileName = "data.txt";
// Steps a run may make before it is stopped.
constexpr long kStepBound = 1000;
constexpr std::size_t kLexiconKept = 996;

[[noreturn]] void finding(const char* what) {
  __builtin_printf("whole_run_fuzz: %s\n", what);
  std::abort();
}

void check_step(const unitlearn::StepView& step) {
  std::string joined;
  for (std::size_t k = 0; k < step.percept_unit_count(); ++k) joined += step.percept_unit(k);
  if (joined != step.percept_text) finding("a percept's units do not make up its text");
  if (step.unit_count() > kLexiconKept) finding("a lexicon of more than 996 units after a step");
  for (std::size_t rank = 0; rank < step.unit_count(); ++rank) {
    if (!(step.weight(rank) > 0)) finding("a unit without a positive weight after a step");
    if (rank > 0 && step.weight(rank) > step.weight(rank - 1)) finding("a lexicon out of order");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(bytes), size);
  const std::size_t split = input.find(kDataSeparator);
  const std::string_view parameters = input.substr(0, split);
  const unitlearn::FileMap files = {
      {kDataFileName,
       split == std::string_view::npos ? std::string() : std::string(input.substr(split + 1))}};

  unitlearn::StopSource stop;
  long steps = 0;
  unitlearn::RunOptions options;
  options.stop = &stop;
  options.observer = [&](const unitlearn::StepView& step) {
    check_step(step);
    if (++steps == kStepBound) stop.request_stop();
  };
  const unitlearn::RunResult r = unitlearn::run_files(parameters, files, options);

  if (r.status == 0) {
    if (!r.complete || r.failure_code != 0 || !r.report.empty()) finding("a normal end that is not");
    if (!r.result_file || r.result_file->find("curves\r\n") == std::string::npos) {
      finding("a normal end without curves");
    }
  } else if (r.status == unitlearn::kBreakStatus) {
    if (r.report != "*Rupture*" || r.complete) finding("a stop that ended otherwise");
    if (!stop.stop_requested()) finding("a stop that nobody requested");
  } else {
    const char* text = unitlearn::failure_text(static_cast<unitlearn::FailureCode>(r.status));
    if (r.status > 255 || text[0] == '\0') finding("an exit status that is no failure code");
    if (r.failure_code != r.status || r.complete) finding("a failure that ended otherwise");
    const std::string head =
        std::string(text) + " dans ligne Pas de numéro de ligne dans module KORVAL12 à l'adresse ";
    if (!r.report.starts_with(head)) finding("a failure without its report");
  }
  return 0;
}
