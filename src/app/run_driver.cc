#include "app/run_driver.h"

#include "app/parameter_file.h"
#include "app/progress.h"
#include "base/single.h"
#include "report/result_file.h"

namespace unitlearn {

namespace {

// The driver's own duties between the engine's phases: progress, the step
// count, the trace record and the curves.
class DriverHooks : public StepHooks {
 public:
  explicit DriverHooks(RunState& run) : run_(run) {}

  void after_begin(const Engine& engine) override {
    show_progress(run_.console, engine.stream.chars_read, run_.parameters.stream_length);
    run_.step_count = store(static_cast<long double>(run_.step_count) + 1);
    if (run_.observer != nullptr) run_.observer->after_fill(run_);
  }

  void after_learning(const Engine& engine) override {
    const RunParameters& p = run_.parameters;
    if (p.report_mode == 1) {
      write_trace_record(run_.files.output(kResultFileNumber), run_.step_count, engine.stream,
                         engine.generator.percept_size, engine.scan, engine.lexicon);
    }
    if (p.target_count > 0) {
      accumulate_curves(run_.curves, p.target_count, engine.lexicon);
      close_checkpoint(run_.curves, p.target_count, engine.stream.chars_read, p.stream_length,
                       run_.step_count);
    }
    if (run_.observer != nullptr) run_.observer->after_step(run_);
  }

 private:
  RunState& run_;
};

}  // namespace

void run(RunState& run) {
  RunParameters& p = run.parameters;
  run.curves.curve_column = 1;
  read_parameters(run);
  run.files.open_for_writing(kResultFileName, kResultFileNumber);
  // Refused before any character is read, but after the result file is
  // emptied: an old result must not pass for this run's.
  refuse_unreachable_stream_length(p);
  run.files.open_for_reading(p.data_file, kDataFileNumber);
  prepare_console(run.console);

  DriverHooks hooks(run);
  run_steps(run.engine, run.files.input(kDataFileNumber), p.stream_length, hooks);
  if (run.observer != nullptr) run.observer->after_steps(run);

  if (p.target_count > 0) close_last_column(run.curves, p.target_count, run.step_count);
  run.files.close_file(kDataFileNumber);
  OutputFile& result = run.files.output(kResultFileNumber);
  if (p.report_mode == 2) write_final_lexicon(result, run.engine.lexicon);
  write_curves_block(result, p.target_count, run.curves);
  run.files.close_file(kResultFileNumber);
}

}  // namespace unitlearn
