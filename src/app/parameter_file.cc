#include "app/parameter_file.h"

#include "base/failure.h"
#include "base/single.h"
#include "textio/field_reader.h"
#include "textio/number_text.h"

namespace unitlearn {

void read_parameters(RunState& run) {
  RunParameters& p = run.parameters;
  LearningParameters& learning = run.engine.parameters;
  run.files.open_for_reading(kParameterFileName, kParameterFileNumber);
  InputFile& file = run.files.input(kParameterFileNumber);

  p.data_file = read_text_field(file);
  p.report_mode = read_number_field(file);
  p.seed_text = read_text_field(file);
  p.preload_flag = read_number_field(file);
  if (p.preload_flag == 1) {
    p.preload_count = read_number_field(file);
    run.engine.lexicon.count = p.preload_count;
    const float bound = p.preload_count;
    for (long i = 1; i <= bound; ++i) {
      // The lexicon's preloaded slots end at 1000.
      if (i > kLexiconSlots) raise_failure(FailureCode::kSubscriptRange);
      Text text = read_text_field(file);
      float weight = read_number_field(file);
      run.engine.lexicon.set_unit(i, text, weight);
    }
  }
  p.decay_text = read_text_field(file);
  p.interference_text = read_text_field(file);
  learning.min_units = read_number_field(file);
  learning.max_units = read_number_field(file);
  learning.max_items = read_number_field(file);
  learning.new_weight = read_number_field(file);
  learning.match_bonus = read_number_field(file);
  learning.repeat_bonus = read_number_field(file);
  learning.threshold = read_number_field(file);
  p.stream_length = read_number_field(file);
  p.target_count = read_number_field(file);
  if (p.target_count > 0) {
    create_curve_tables(run.curves, p.target_count);
    const float bound = p.target_count;
    for (long i = 1; i <= bound; ++i) run.curves.targets.at(i) = read_text_field(file);
  }
  run.files.close_file(kParameterFileNumber);

  run.engine.generator.seed = store(value_of_text(p.seed_text));
  learning.decay = store(value_of_text(p.decay_text));
  learning.interference = store(value_of_text(p.interference_text));
}

}  // namespace unitlearn
