/*
 * Drives the learning over the stream: two nested loops repeat the three phases, which hand their
 * results on through the one shared Engine, with the hooks called in between.
 */
#include "engine/engine.h"

#include <cstdint>

#include "base/check_point.h"
#include "engine/lexicon_order.h"
#include "engine/lexicon_update.h"

namespace unitlearn {

bool loop_test(const Engine& engine, float stream_length) {
  return engine.stream.chars_read < stream_length && !engine.stream.record_ended;
}

void begin_step(Engine& engine, InputFile& data) {
  fill_window(engine.stream, data);
  start_step(engine.stream);
}

void learn_step(Engine& engine) {
  const LearningParameters& p = engine.parameters;
  apply_decay(engine.lexicon, p.decay);
  draw_percept_size(engine.generator, p.min_units, p.max_units);
  // Reads the percept_size just drawn, so the draw must come first; the hash goes on to
  // learn_full_percept.
  const std::uint64_t percept_hash =
      form_percept(engine.scan, engine.stream, engine.lexicon, p, engine.generator.percept_size);
  learn_full_percept(engine.scan, engine.lexicon, p, percept_hash);
  order_lexicon(engine.lexicon);
}

bool finish_step(Engine& engine) {
  StreamWindow& stream = engine.stream;
  std::int64_t count = 0;
  // Decided before the trim, on the window as the step left it. Without a whole count the
  // difference is taken in long double: 1.5 left gives false, 2 gives true.
  const bool more = whole_unconsumed(stream, &count)
                        ? count >= 2
                        : static_cast<long double>(stream.window_length) - stream.cursor >= 2;
  trim_window(stream);
  if (more) return true;
  end_record(stream);
  return false;
}

void run_steps(Engine& engine, InputFile& data, float stream_length, StepHooks& hooks) {
  for (;;) {
    check_break();
    if (!loop_test(engine, stream_length)) return;
    bool at_once;
    // Steps in here skip loop_test, so they can go on after chars_read has reached stream_length.
    do {
      check_break();
      begin_step(engine, data);
      hooks.after_begin(engine);
      learn_step(engine);
      hooks.after_learning(engine);
      check_break();
      at_once = finish_step(engine);
      hooks.after_finish(engine, at_once);
    } while (at_once);
  }
}

}  // namespace unitlearn
