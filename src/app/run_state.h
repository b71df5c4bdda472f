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

struct RunState {
  explicit RunState(Console& run_console) : console(run_console) {}

  Console& console;
  FileSet files;
  RunParameters parameters;  // what the parameter file gives beyond the engine's settings
  Engine engine;             // learning settings, window, generator, scan, lexicon
  LearningCurves curves;
  float step_count = 0;      // steps begun so far
};

}  // namespace unitlearn

#endif  // UNITLEARN_APP_RUN_STATE_H_
