// unitlearn: run in a directory holding prm98.tmp; leaves resp98.tmp there.
#include <cstdio>
#include <cstring>
#include <new>

#include "app/break_handling.h"
#include "app/program_ending.h"
#include "app/run_session.h"
#include "app/screen_refresh.h"
#include "app/start_up.h"
#include "app/terminal.h"
#include "textio/console.h"
#include "textio/file_host.h"
#include "textio/host_calls.h"
#include "unitlearn/unitlearn.h"

namespace {

constexpr const char* kUsage =
    "usage: unitlearn [--help | --version]\n"
    "Runs the simulation configured by prm98.tmp in the current directory and\n"
    "writes resp98.tmp there.  Takes no other arguments.\n"
    "Exit status: 0 after a normal end, the failure's code after a failure,\n"
    "130 after a break (Ctrl+C or SIGTERM).\n"
    "\n"
    "Commands, each with an example:\n"
    "  unitlearn                   run prm98.tmp in this directory\n"
    "      cd demo-run && unitlearn\n"
    "  unitlearn --version         print the version\n"
    "      unitlearn --version\n"
    "  python3 -m unitlearn study  run a study from a TOML file: tables, summary, figures\n"
    "      python3 -m unitlearn study examples/study/four_words.toml --out study-run\n"
    "  python3 -m unitlearn check  read a parameter file as the program does, with warnings\n"
    "      python3 -m unitlearn check demo-run/prm98.tmp\n"
    "      python3 -m unitlearn check examples/study/four_words.toml    (every run of a study)\n"
    "  python3 -m unitlearn plot   draw the figures of a saved study\n"
    "      python3 -m unitlearn plot study-run\n"
    "  python3 -m unitlearn experiments  run the battery of classic experiments, with a report\n"
    "      python3 -m unitlearn experiments --out experiments-run\n"
    "  python3 -m unitlearn fit    fit the model to human results (a fit file)\n"
    "      python3 -m unitlearn fit examples/fit/saffran1996_adults.toml --out fit-run\n"
    "(python3: Debian's /usr/bin/python3, or a virtual environment unitlearn is installed in)\n";

constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;
constexpr int kStandardError = 2;

}  // namespace

namespace unitlearn {
namespace {

// The console, the keys and the signals around one run in the working
// directory; returns the exit status.
int run_program() {
  // The console is the terminal on standard error; without one nothing is
  // shown.
  const bool screen_is_terminal = is_terminal(kStandardError);
  ScreenOutput screen(kStandardError);
  Console console([&screen](std::string_view bytes) { screen.write(bytes); },
                  screen_is_terminal,
                  screen_is_terminal ? terminal_rows(kStandardError) : 25);
  console.set_frame_listener([&screen](bool begin) {
    if (begin) {
      screen.begin_frame();
    } else {
      screen.end_frame();
    }
  });

  const bool keys_from_terminal = is_terminal(kStandardInput);
  const int key_fd = keys_from_terminal ? kStandardInput : -1;
  KeyEchoOff quiet_keys(key_fd);
  // The signal handlers may fire until the process is gone: the events
  // live as long.
  static RunEvents events;
  install_break_handling(events, key_fd, [&screen] { screen.flush(); },
                         [&screen] { screen.flush(); });
  if (screen_is_terminal) start_screen_refresh();

  EndingIO io;
  io.write_output = [](std::string_view bytes) { write_all(kStandardOutput, bytes); };
  io.flush_console = [&screen] { screen.flush(); };
  io.console_input_output = keys_from_terminal && is_terminal(kStandardOutput);
  io.wait_for_key = [] { wait_for_key(kStandardInput, true, &events); };

  int status = run_session(working_directory_host(), console, events, io);
  stop_screen_refresh();

  // Leave the user's shell in its own colours and modes; the last progress
  // lines stay.
  quiet_keys.restore();
  console.restore();
  screen.flush();
  return status;
}

}  // namespace
}  // namespace unitlearn

int main(int argc, char** argv) {
  using namespace unitlearn;
  open_standard_descriptors();
  if (argc > 1) {
    if (std::strcmp(argv[1], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
      std::printf("unitlearn %s\n", version());
      return 0;
    }
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (!reserve_memory_for_ending()) {
    report_no_memory_to_start();
    return static_cast<int>(FailureCode::kOutOfMemory);
  }

  // The run's own state is built inside the ending's protection; what the
  // program sets up around it (console, terminal modes, signal hooks) is
  // small, but may still find no memory left.
  try {
    return run_program();
  } catch (const std::bad_alloc&) {
    report_no_memory_to_start();
    return static_cast<int>(FailureCode::kOutOfMemory);
  }
}
