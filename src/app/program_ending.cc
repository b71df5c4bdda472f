#include "app/program_ending.h"

#include <new>

#include "app/failure_report.h"
#include "base/run_events.h"

namespace unitlearn {

namespace {

// A fixed pause before the prompt's key is awaited.
void busy_delay() {
  volatile long spins = 0;
  while (spins < 200L * 1000L) spins = spins + 1;
}

}  // namespace

int run_and_end(FileSet& files, const EndingIO& io, const std::function<void()>& body) {
  int status = 0;
  bool prompt_due = false;
  auto report = [&](const Failure& failure) {
    if (io.flush_console) io.flush_console();
    io.write_output(failure_report(failure));
    if (status == 0) status = static_cast<int>(failure.code);
    prompt_due = true;
  };

  try {
    body();
  } catch (const Failure& failure) {
    report(failure);
  } catch (const BreakRequest& request) {
    if (io.flush_console) io.flush_console();
    io.write_output(kBreakText);
    status = kBreakExitStatus;
    // A stop is sent by a program or by `kill`: nobody is there to press
    // the prompt's key.
    prompt_due = !request.stop;
  } catch (const std::bad_alloc&) {
    report(Failure{FailureCode::kOutOfMemory, location_of(std::source_location::current())});
  }

  files.close_all_files(report);

  if (prompt_due && io.console_input_output) {
    io.write_output("\r\n");
    io.write_output(kExitPrompt);
    busy_delay();
    if (io.wait_for_key) io.wait_for_key();
    io.write_output("\r\n");
  }
  return status;
}

}  // namespace unitlearn
