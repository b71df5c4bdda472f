#include "app/run_driver.h"

#include "app/parameter_file.h"
#include "app/progress.h"
#include "base/check_point.h"
#include "base/single.h"
#include "engine/lexicon_order.h"
#include "engine/lexicon_update.h"
#include "report/result_file.h"

namespace unitlearn {

namespace {

bool loop_test(const RunState& run) {
  return run.stream.chars_read < run.parameters.stream_length && run.stream.record_ended == 0;
}

}  // namespace

bool run_step(RunState& run) {
  const RunParameters& p = run.parameters;
  check_break();
  fill_window(run.stream, run.files.input(kDataFileNumber));
  start_step(run.stream);
  show_progress(run.console, run.stream.chars_read, p.stream_length);
  apply_decay(run.lexicon, p.learning.decay);
  run.step_count = store(static_cast<long double>(run.step_count) + 1);
  draw_percept_size(run.generator, p.learning.min_units, p.learning.max_units);
  form_percept(run.scan, run.stream, run.lexicon, p.learning, run.generator.percept_size);
  learn_full_percept(run.scan, run.lexicon, p.learning);
  order_lexicon(run.lexicon);
  if (p.report_mode == 1) {
    write_trace_record(run.files.output(kResultFileNumber), run.step_count, run.stream,
                       run.generator.percept_size, run.scan, run.lexicon);
  }
  if (p.target_count > 0) {
    accumulate_curves(run.curves, p.target_count, run.lexicon);
    close_checkpoint(run.curves, p.target_count, run.stream.chars_read, p.stream_length,
                     run.step_count);
  }
  check_break();
  long double remaining =
      static_cast<long double>(run.stream.window_length) - run.stream.cursor;
  trim_window(run.stream);
  if (remaining >= 2) return true;
  end_record(run.stream);
  return false;
}

void run(RunState& run) {
  RunParameters& p = run.parameters;
  run.curves.curve_column = 1;
  read_parameters(run);
  run.generator.modulus = kGeneratorModulus;
  run.files.open_for_writing(kResultFileName, kResultFileNumber);
  run.files.open_for_reading(p.data_file, kDataFileNumber);
  prepare_console(run.console);

  while (true) {
    check_break();
    if (!loop_test(run)) break;
    while (run_step(run)) {
    }
  }

  if (p.target_count > 0) close_last_column(run.curves, p.target_count, run.step_count);
  run.files.close_file(kDataFileNumber);
  OutputFile& result = run.files.output(kResultFileNumber);
  if (p.report_mode == 2) write_final_lexicon(result, run.lexicon);
  write_curves_block(result, p.target_count, run.curves);
  run.files.close_file(kResultFileNumber);
}

}  // namespace unitlearn
