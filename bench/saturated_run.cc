// The saturated start of the benchmark workload (saturated_run.h).
#include "saturated_run.h"

#include <memory>
#include <stdexcept>
#include <string>

#include "base/single.h"
#include "natural_stream.h"
#include "textio/memory_host.h"
#include "textio/number_text.h"

namespace unitlearn::bench {
namespace {

// Steps run before the timed ones: the lexicon is full from about step
// 1,200 on; this is well past it, at about a fifth of the stream.
constexpr long kWarmUpSteps = 30000;

// Settings kept as text become numbers here, ending in store() as the step count in engine_step
// does.
float number_of(const std::string& text) { return store(value_of_text(text)); }

}  // namespace

// The static is built on the first call, which pays for the whole warm-up; later calls return the
// same object. An exception in the lambda leaves it unbuilt, so the next call starts again.
// Callers that step the run copy it first, since the reference is const.
const SaturatedStart& saturated_start() {
  static const SaturatedStart start = [] {
    SaturatedStart s;
    const WorkloadSettings w = workload_settings(0);
    const std::string stream = natural_stream(w.stream_length);
    EngineRun& run = s.run;
    LearningParameters& p = run.engine.parameters;
    p.decay = number_of(w.decay);
    p.interference = number_of(w.interference);
    p.min_units = static_cast<float>(w.min_units);
    p.max_units = static_cast<float>(w.max_units);
    p.max_items = static_cast<float>(w.max_items);
    p.new_weight = number_of(w.new_weight);
    p.match_bonus = number_of(w.match_bonus);
    p.repeat_bonus = number_of(w.repeat_bonus);
    p.threshold = number_of(w.threshold);
    run.engine.generator.seed = number_of(w.seed);
    run.stream_length = static_cast<float>(w.stream_length);
    run.target_count = static_cast<float>(w.targets.size());
    // The tables are made from target_count, so that is set before this call and the target texts
    // are filled in after it.
    create_curve_tables(run.curves, run.target_count);
    run.curves.curve_column = 1;
    for (std::size_t i = 0; i < w.targets.size(); ++i) {
      // The targets table counts from 1: w.targets[0] goes to place 1.
      run.curves.targets.at(static_cast<long>(i) + 1) = w.targets[i];
    }
    MemoryHost host;
    host.add_file("stream.txt", stream);
    std::unique_ptr<InputFile> data = InputFile::open(host, "stream.txt");
    for (long k = 0; k < kWarmUpSteps; ++k) {
      if (!engine_step(run, *data)) throw std::runtime_error("the workload ended in the warm-up");
    }
    if (run.engine.lexicon.count != kLexiconKept) {
      throw std::runtime_error("the lexicon is not full after the warm-up");
    }
    // The input file ends with this lambda, so the unread text is kept instead: a new file over
    // rest goes on at the character where the run stopped.
    s.rest = stream.substr(static_cast<std::size_t>(run.engine.stream.chars_read));
    return s;
  }();
  return start;
}

}  // namespace unitlearn::bench
