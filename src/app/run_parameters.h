// The settings of a run that the parameter file gives beyond the learning
// engine's own (which go straight into the engine).
#ifndef UNITLEARN_APP_RUN_PARAMETERS_H_
#define UNITLEARN_APP_RUN_PARAMETERS_H_

#include "base/text.h"

namespace unitlearn {

struct RunParameters {
  Text data_file;
  float report_mode = 0;  // 1: trace records; 2: final lexicon; else neither
  Text seed_text;
  bool preload_lexicon = false;  // preload_flag is exactly 1: a lexicon follows it
  float preload_count = 0;
  Text decay_text;
  Text interference_text;
  float stream_length = 0;
  float target_count = 0;
};

}  // namespace unitlearn

#endif  // UNITLEARN_APP_RUN_PARAMETERS_H_
