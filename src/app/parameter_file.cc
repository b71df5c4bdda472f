/*
 * Fills a run's parameters, engine settings, preloaded lexicon and curve targets in one forward
 * pass over the parameter file. Fields are recognised by position alone, so the order of the read
 * calls is the file format, and the names passed along only label log records. A separate check
 * then rejects a stream length that counting could not reach.
 */
#include "app/parameter_file.h"

#include "base/failure.h"
#include "base/single.h"
#include "textio/field_reader.h"
#include "textio/number_text.h"

namespace unitlearn {

namespace {

// Reads the fields of one file, noting each in the log if there is one.
class FieldSource {
 public:
  FieldSource(InputFile& file, ParameterLog* log) : file_(file), log_(log) {}

  float number(const char* name, int index = 0) {
    float value = read_number_field(file_);
    // The offset is taken after the read, so it marks the end of this field. A read that throws
    // adds no record.
    if (log_ != nullptr) log_->push_back({name, index, true, value, Text(), file_.offset()});
    return value;
  }
  Text text(const char* name, int index = 0) {
    Text value = read_text_field(file_);
    if (log_ != nullptr) log_->push_back({name, index, false, 0, value, file_.offset()});
    return value;
  }

 private:
  InputFile& file_;
  ParameterLog* log_;
};

}  // namespace

void read_parameters(RunState& run, ParameterLog* log) {
  RunParameters& p = run.parameters;
  LearningParameters& learning = run.engine.parameters;
  run.files.open_for_reading(kParameterFileName, kParameterFileNumber);
  FieldSource file(run.files.input(kParameterFileNumber), log);

  p.data_file = file.text("data_file");
  p.report_mode = file.number("report_mode");
  p.seed_text = file.text("seed");
  p.preload_lexicon = file.number("preload_flag") == 1;
  // With any other flag, such as 2, the next field is taken as the decay text.
  if (p.preload_lexicon) {
    p.preload_count = file.number("preload_count");
    run.engine.lexicon.count = p.preload_count;
    const float bound = p.preload_count;
    // The count may have a fraction: 2.5 reads entries 1 and 2, and a count below 1 reads none.
    for (long i = 1; i <= bound; ++i) {
      // The lexicon's preloaded slots end at 1000.
      if (i > kLexiconSlots) raise_failure(FailureCode::kSubscriptRange);
      Text text = file.text("unit", static_cast<int>(i));
      float weight = file.number("weight", static_cast<int>(i));
      run.engine.lexicon.set_unit(i, text, weight);
    }
  }
  p.decay_text = file.text("decay");
  p.interference_text = file.text("interference");
  learning.min_units = file.number("min_units");
  learning.max_units = file.number("max_units");
  learning.max_items = file.number("max_items");
  learning.new_weight = file.number("new_weight");
  learning.match_bonus = file.number("match_bonus");
  learning.repeat_bonus = file.number("repeat_bonus");
  learning.threshold = file.number("threshold");
  p.stream_length = file.number("stream_length");
  p.target_count = file.number("target_count");
  if (p.target_count > 0) {
    // The tables must exist before the loop stores targets in them.
    create_curve_tables(run.curves, p.target_count);
    const float bound = p.target_count;
    for (long i = 1; i <= bound; ++i) {
      run.curves.targets.at(i) = file.text("target", static_cast<int>(i));
    }
  }
  run.files.close_file(kParameterFileNumber);

  // These three were read as text, which stays in the run's parameters; only the converted values,
  // narrowed by store, go to the engine.
  run.engine.generator.seed = store(value_of_text(p.seed_text));
  learning.decay = store(value_of_text(p.decay_text));
  learning.interference = store(value_of_text(p.interference_text));
}

void refuse_unreachable_stream_length(const RunParameters& parameters) {
  if (parameters.stream_length > static_cast<float>(kLongestStream)) {
    raise_failure(FailureCode::kOverflow);
  }
}

}  // namespace unitlearn
