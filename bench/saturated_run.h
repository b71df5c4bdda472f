// The benchmark workload's run as the driver makes it, taken past the point
// where its lexicon is full (996 units) and stopped between two steps:
// what the step's figure, its floor kernels and the real trace start from.
#ifndef UNITLEARN_BENCH_SATURATED_RUN_H_
#define UNITLEARN_BENCH_SATURATED_RUN_H_

#include <string>

#include "base/single.h"
#include "engine/engine.h"
#include "report/learning_curves.h"
#include "textio/input_file.h"

namespace unitlearn::bench {

// A run as the driver makes it, stopped between two steps.
struct EngineRun {
  Engine engine;
  LearningCurves curves;
  float target_count = 0;
  float stream_length = 0;
  float step_count = 0;
  bool at_once = false;  // the next step follows without the loop test
};

// One step and its curves, as run_steps() and the driver's hooks make it;
// `after_learning(run)` comes where the driver writes a trace record.
// False when the loop test ends the run instead.
template <typename AfterLearning>
bool engine_step(EngineRun& run, InputFile& data, AfterLearning&& after_learning) {
  if (!run.at_once && !loop_test(run.engine, run.stream_length)) return false;
  begin_step(run.engine, data);
  run.step_count = store(run.step_count + 1.0L);
  learn_step(run.engine);
  after_learning(static_cast<const EngineRun&>(run));
  accumulate_curves(run.curves, run.target_count, run.engine.lexicon);
  close_checkpoint(run.curves, run.target_count, run.engine.stream.chars_read,
                   run.stream_length, run.step_count);
  run.at_once = finish_step(run.engine);
  return true;
}
inline bool engine_step(EngineRun& run, InputFile& data) {
  return engine_step(run, data, [](const EngineRun&) {});
}

// The workload's run after its warm-up steps (the lexicon is full from
// about step 1,200; the warm-up is 30,000 steps), and the stream it has not
// read yet.  Made once; fails (throws) when the lexicon is not full then.
struct SaturatedStart {
  EngineRun run;
  std::string rest;
};
const SaturatedStart& saturated_start();

}  // namespace unitlearn::bench

#endif  // UNITLEARN_BENCH_SATURATED_RUN_H_
