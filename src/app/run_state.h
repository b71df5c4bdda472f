// All state of one run, owned by the run driver for the whole run.
#ifndef UNITLEARN_APP_RUN_STATE_H_
#define UNITLEARN_APP_RUN_STATE_H_

#include "app/run_parameters.h"
#include "engine/engine.h"
#include "report/learning_curves.h"
#include "textio/console.h"
#include "textio/file_set.h"

namespace unitlearn {

// File numbers of the run's three files.
inline constexpr long kParameterFileNumber = 1;
inline constexpr long kDataFileNumber = 2;
inline constexpr long kResultFileNumber = 3;

inline constexpr const char* kParameterFileName = "prm98.tmp";
inline constexpr const char* kResultFileName = "resp98.tmp";

class RunState;

// What a caller may follow of a run besides its files.  Both calls come on
// the run's thread; they may read the run but not change it.  An exception
// thrown from them ends the run (files closed as after a break) and goes on
// to the caller of the run.
class RunObserver {
 public:
  virtual ~RunObserver() = default;
  // After each step's fill, where the progress lines are shown.
  virtual void after_fill(const RunState&) {}
  // After each step's ordering, where the trace record is written.
  virtual void after_step(const RunState&) {}
  // After the last step, before the final lexicon and the curves are
  // written.
  virtual void after_steps(const RunState&) {}
};

class RunState {
 public:
  // `run_console`, `run_files` and `run_observer` (if any) must outlive the
  // state.
  RunState(Console& run_console, FileSet& run_files, RunObserver* run_observer = nullptr)
      : console(run_console), files(run_files), observer(run_observer) {}

  Console& console;
  FileSet& files;
  RunObserver* observer;
  RunParameters parameters;  // what the parameter file gives beyond the engine's settings
  Engine engine;             // learning settings, window, generator, scan, lexicon
  LearningCurves curves;
  float step_count = 0;      // steps begun so far
};

}  // namespace unitlearn

#endif  // UNITLEARN_APP_RUN_STATE_H_
