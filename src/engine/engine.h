// The learning engine of one run: its settings, stream window, generator,
// percept scan and lexicon in one aggregate, and the step as calls on it.
//
// A step has three phases, always in this order:
//   begin_step   fill the window from the data file, start the step over it;
//   learn_step   decay, draw the percept size, take the units pass by pass,
//                learn the whole percept, order and prune the lexicon;
//   finish_step  trim the window and decide whether the next step follows
//                at once (true) or after the record-end reset and the loop
//                test (false).
// Between the phases the caller does its own duties (progress after
// begin_step; trace record and curves after learn_step), reading the engine
// but never changing it.  run_steps() is the one loop over the stream; call
// the phases by hand only to look at the engine between them.
#ifndef UNITLEARN_ENGINE_ENGINE_H_
#define UNITLEARN_ENGINE_ENGINE_H_

#include "engine/generator.h"
#include "engine/learning_parameters.h"
#include "engine/lexicon.h"
#include "engine/percept.h"
#include "engine/stream_window.h"
#include "textio/input_file.h"

namespace unitlearn {

struct Engine {
  Engine() { generator.modulus = kGeneratorModulus; }

  LearningParameters parameters;  // set before the first step, never changed after
  StreamWindow stream;            // the window over the data file
  LehmerGenerator generator;      // seed set before the first step
  PerceptScan scan;               // the step's percept and the kept scan state
  Lexicon lexicon;                // preloaded units, if any, before the first step
};

// The loop test: chars_read below stream_length and the record not ended.
bool loop_test(const Engine& engine, float stream_length);

// Fills the window from `data` and starts the step (cursor 0, window_length).
void begin_step(Engine& engine, InputFile& data);

// The learning of one step, from the decay to the ordering of the lexicon.
void learn_step(Engine& engine);

// Trims the window.  Returns true when two or more characters remain, so
// that the next step follows at once without the loop test; otherwise runs
// the record-end reset and returns false.
bool finish_step(Engine& engine);

// What a caller of run_steps does between the phases of each step.  The
// hooks may read the engine; they must not change it.  An exception thrown
// by a hook ends the loop.
class StepHooks {
 public:
  virtual ~StepHooks() = default;
  virtual void after_begin(const Engine&) {}
  virtual void after_learning(const Engine&) {}
  // `at_once`: what finish_step returned.
  virtual void after_finish(const Engine&, bool /*at_once*/) {}
};

// The steps of a run: the loop test, then steps, each step followed at once
// by the next while it leaves two characters or more, until the loop test
// fails.  A break is noticed before every loop test and at the start and
// the end of every step.
void run_steps(Engine& engine, InputFile& data, float stream_length, StepHooks& hooks);

}  // namespace unitlearn

#endif  // UNITLEARN_ENGINE_ENGINE_H_
