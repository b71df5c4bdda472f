// The program at a terminal: what the screen shows while it runs, after a
// failure and after a break, and how it answers Ctrl+C, Ctrl+Z and the
// exit prompt's key.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>

#include "support/program_runner.h"
#include "support/pty_program.h"
#include "support/run_settings.h"
#include "support/screen.h"

namespace unitlearn::testing {
namespace {

using namespace std::chrono_literals;

const std::string kBanner = "             PLEASE WAIT";
const std::string kPrompt = "Appuyez sur une touche pour retourner au système";
const std::string kReset = "\x1b[0m";
const Attributes kWhiteOnBlue{97, 44, false};

// Blanks that follow the numbers on the progress line.
constexpr int kProgressTail = 21;

std::size_t code_points(const std::string& text) {
  std::size_t count = 0;
  for (unsigned char c : text) count += (c & 0xC0) != 0x80;
  return count;
}

// Rows `first` to `first + count - 1` as one text: a line longer than the
// screen continues on the next row.
std::string joined_rows(const Screen& screen, int first, int count) {
  std::string text;
  for (int row = first; row < first + count; ++row) text += screen.row_text(row, false);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// The rows that the report for `text` takes on an 80-column screen.
int report_rows(const std::string& text) {
  const std::size_t length =
      code_points(text + " dans ligne Pas de numéro de ligne dans module KORVAL12 à l'adresse ") +
      9;
  return static_cast<int>((length + Screen::kColumns - 1) / Screen::kColumns);
}

bool is_report(const std::string& line, const std::string& text) {
  static const std::regex tail(
      " dans ligne Pas de numéro de ligne dans module KORVAL12 à l'adresse "
      "[0-9A-F]{4}:[0-9A-F]{4}");
  return line.starts_with(text) && std::regex_match(line.substr(text.size()), tail);
}

int prompt_row(const Screen& screen) {
  for (int row = 1; row <= Screen::kRows; ++row) {
    if (screen.row_text(row) == kPrompt) return row;
  }
  return 0;
}

bool shows_progress(const Screen& screen) {
  return screen.row_text(2).starts_with("Current location: ");
}

// The cells from `first` to `last` on `row` all have `attributes`.
::testing::AssertionResult cells_have(const Screen& screen, int row, int first, int last,
                                      const Attributes& attributes) {
  for (int column = first; column <= last; ++column) {
    const Attributes& got = screen.cell(row, column).attributes;
    if (got != attributes) {
      return ::testing::AssertionFailure()
             << "row " << row << " column " << column << ": fg " << got.foreground << " bg "
             << got.background << (got.bold ? " bold" : "");
    }
  }
  return ::testing::AssertionSuccess();
}

// Several megabytes of three-item records: a run that goes on for a while,
// writing a trace record at every step.
Settings long_run(ScratchDir& dir) {
  std::string data;
  for (int i = 0; i < 300000; ++i) data += "ab/cd/ef//";
  Settings settings;
  settings.stream_length = std::to_string(data.size());
  dir.write(settings.data_file, data);
  dir.write("prm98.tmp", settings.file());
  return settings;
}

class TerminalTest : public ::testing::Test {
 protected:
  // Waits until the program asks for its key at the exit prompt.
  void wait_for_prompt(PtyProgram& program) {
    ASSERT_TRUE(program.wait_until(
        [&] { return prompt_row(program.screen()) != 0 && program.waiting_for_key(); }))
        << program.screen().dump();
  }

  // Answers the exit prompt with one key.  The key goes again should it
  // have landed just before the program dropped the keys typed ahead.
  void press_key_at_prompt(PtyProgram& program) {
    wait_for_prompt(program);
    const auto end = std::chrono::steady_clock::now() + kScreenDeadline;
    do {
      program.send("x");
    } while (!program.wait_for_exit(1s) && std::chrono::steady_clock::now() < end);
    ASSERT_FALSE(program.running()) << "no end after the key\n" << program.screen().dump();
    // Neither on the prompt's row nor anywhere after it.
    const std::string& output = program.output();
    EXPECT_EQ(output.find('x', output.rfind(kPrompt)), std::string::npos) << "key echoed";
  }

  std::size_t result_size() { return dir_.read("resp98.tmp").size(); }

  ScratchDir dir_;
};

TEST_F(TerminalTest, NormalRunKeepsItsLastProgressAndEndsAlone) {
  dir_.write("prm98.tmp", Settings{}.file());
  dir_.write("data.txt", "ab/cd//ab/cd//");
  PtyProgram program(dir_);
  ASSERT_TRUE(program.wait_for_exit()) << "waits for something\n" << program.screen().dump();
  EXPECT_EQ(program.exit_status(), 0);

  const Screen& screen = program.screen();
  EXPECT_EQ(screen.row_text(1), kBanner) << screen.dump();
  const std::string location = "Current location:  14 / 15 ";
  EXPECT_EQ(screen.row_text(2, false).substr(0, location.size() + kProgressTail),
            location + std::string(kProgressTail, ' '));
  EXPECT_TRUE(cells_have(screen, 1, 1, static_cast<int>(kBanner.size()), kWhiteOnBlue));
  EXPECT_TRUE(cells_have(screen, 2, 1, static_cast<int>(location.size()) + kProgressTail,
                         kWhiteOnBlue));
  for (int row = 3; row <= Screen::kRows; ++row) EXPECT_EQ(screen.row_text(row), "") << row;
  EXPECT_TRUE(program.output().ends_with(kReset));
  EXPECT_EQ(screen.current_attributes(), Attributes{});
}

TEST_F(TerminalTest, FailureDuringARunStandsBelowTheProgressAndWaitsForAKey) {
  // Fourteen characters asked for, seven there: the third fill fails.
  dir_.write("prm98.tmp", Settings{}.file());
  dir_.write("data.txt", "ab/cd//");
  PtyProgram program(dir_);
  ASSERT_NO_FATAL_FAILURE(wait_for_prompt(program));
  ASSERT_TRUE(program.running());

  const Screen& screen = program.screen();
  EXPECT_EQ(screen.row_text(1), kBanner) << screen.dump();
  const std::string location = "Current location:  7 / 15 ";
  EXPECT_EQ(screen.row_text(2, false).substr(0, location.size() + kProgressTail),
            location + std::string(kProgressTail, ' '));
  EXPECT_TRUE(cells_have(screen, 1, 1, static_cast<int>(kBanner.size()), kWhiteOnBlue));
  EXPECT_TRUE(cells_have(screen, 2, 1, static_cast<int>(location.size()) + kProgressTail,
                         kWhiteOnBlue));
  // The console was cleared to blue before the first step.
  EXPECT_EQ(screen.cell(Screen::kRows, Screen::kColumns).attributes.background, 44);

  // The cursor stood at the start of row 3; the report's own line break
  // leaves that row empty.  The report is longer than a row and goes on
  // below; the prompt comes after one more line break.
  const std::string text = "Entrée hors des limites du fichier";
  const int rows = report_rows(text);
  EXPECT_EQ(screen.row_text(3), "");
  EXPECT_TRUE(is_report(joined_rows(screen, 4, rows), text)) << screen.dump();
  // In the colours already on the screen.
  EXPECT_TRUE(cells_have(screen, 4, 1, 10, kWhiteOnBlue));
  EXPECT_EQ(screen.row_text(4 + rows), "");
  EXPECT_EQ(prompt_row(screen), 5 + rows);

  ASSERT_NO_FATAL_FAILURE(press_key_at_prompt(program));
  EXPECT_EQ(program.exit_status(), 62);
  EXPECT_EQ(prompt_row(program.screen()), 5 + rows) << program.screen().dump();
  EXPECT_TRUE(program.output().ends_with(kReset));
}

TEST_F(TerminalTest, FailureBeforeTheConsoleIsPreparedLeavesTheScreenAlone) {
  // No prm98.tmp.  The terminal holds what a shell left on it.
  PtyProgram program(dir_, "$ unitlearn");
  ASSERT_NO_FATAL_FAILURE(wait_for_prompt(program));

  const Screen& screen = program.screen();
  EXPECT_EQ(screen.row_text(1), "$ unitlearn") << screen.dump();
  const std::string text = "Fichier non trouvé";
  const int rows = report_rows(text);
  EXPECT_TRUE(is_report(joined_rows(screen, 2, rows), text)) << screen.dump();
  EXPECT_TRUE(cells_have(screen, 2, 1, 10, Attributes{}));
  EXPECT_EQ(screen.cell(Screen::kRows, Screen::kColumns).attributes, Attributes{});
  EXPECT_EQ(screen.row_text(2 + rows), "");
  EXPECT_EQ(prompt_row(screen), 3 + rows);

  ASSERT_NO_FATAL_FAILURE(press_key_at_prompt(program));
  EXPECT_EQ(program.exit_status(), 53);
}

TEST_F(TerminalTest, BreakWritesRuptureUnderTheProgressAndClosesTheResultFile) {
  long_run(dir_);
  PtyProgram program(dir_);
  ASSERT_TRUE(program.wait_until([&] { return shows_progress(program.screen()); }))
      << program.screen().dump();
  program.send("\x03");
  ASSERT_NO_FATAL_FAILURE(wait_for_prompt(program));

  const Screen& screen = program.screen();
  EXPECT_EQ(screen.row_text(1), kBanner) << screen.dump();
  EXPECT_TRUE(shows_progress(screen));
  EXPECT_EQ(screen.row_text(3), "*Rupture*");
  EXPECT_TRUE(cells_have(screen, 3, 1, 9, kWhiteOnBlue));
  EXPECT_EQ(prompt_row(screen), 4);

  ASSERT_NO_FATAL_FAILURE(press_key_at_prompt(program));
  EXPECT_EQ(program.exit_status(), 130);
  EXPECT_TRUE(program.output().ends_with(kReset));

  // Everything written before the break is in the file, up to a whole
  // line; the run did not end normally, so no curves.
  const std::string result = dir_.read("resp98.tmp");
  EXPECT_FALSE(result.empty());
  EXPECT_TRUE(result.ends_with("\r\n"));
  EXPECT_EQ(result.find("curves\r\n"), std::string::npos);
}

TEST_F(TerminalTest, PauseHoldsTheRunUntilAKey) {
  long_run(dir_);
  PtyProgram program(dir_);
  ASSERT_TRUE(program.wait_until([&] { return shows_progress(program.screen()); }))
      << program.screen().dump();
  program.send("\x1a");
  ASSERT_TRUE(program.wait_until([&] { return program.waiting_for_key(); }))
      << program.screen().dump();

  // Whatever the run wrote before it stopped has arrived by now.
  program.watch_for(300ms);
  const std::string held = program.screen().row_text(2);
  const std::size_t held_size = result_size();
  program.watch_for(1s);
  EXPECT_TRUE(program.running());
  EXPECT_TRUE(program.waiting_for_key());
  EXPECT_EQ(program.screen().row_text(2), held);
  EXPECT_EQ(result_size(), held_size);

  program.send("a");
  EXPECT_TRUE(program.wait_until([&] { return program.screen().row_text(2) != held; }))
      << "the run does not go on\n" << program.screen().dump();
  EXPECT_TRUE(program.wait_until([&] { return result_size() > held_size; }));
  // The key was taken by the pause: nothing shows below the progress.
  EXPECT_EQ(program.screen().row_text(3), "") << program.screen().dump();

  program.send("\x03");
  ASSERT_NO_FATAL_FAILURE(wait_for_prompt(program));
  EXPECT_EQ(program.screen().row_text(3), "*Rupture*") << program.screen().dump();
  ASSERT_NO_FATAL_FAILURE(press_key_at_prompt(program));
  EXPECT_EQ(program.exit_status(), 130);
}

TEST_F(TerminalTest, BreakWhilePausedOnlyEndsThePause) {
  long_run(dir_);
  PtyProgram program(dir_);
  ASSERT_TRUE(program.wait_until([&] { return shows_progress(program.screen()); }))
      << program.screen().dump();
  program.send("\x1a");
  ASSERT_TRUE(program.wait_until([&] { return program.waiting_for_key(); }))
      << program.screen().dump();
  program.watch_for(300ms);
  const std::string held = program.screen().row_text(2);

  program.send("\x03");
  EXPECT_TRUE(program.wait_until([&] { return program.screen().row_text(2) != held; }))
      << "the run does not go on\n" << program.screen().dump();
  EXPECT_TRUE(program.running());
  // The terminal is back in its own modes while the run goes on.
  EXPECT_FALSE(program.waiting_for_key());
  EXPECT_EQ(program.output().find("*Rupture*"), std::string::npos);
  EXPECT_EQ(program.screen().row_text(3), "") << program.screen().dump();

  // A break now ends the run.
  program.send("\x03");
  ASSERT_NO_FATAL_FAILURE(wait_for_prompt(program));
  EXPECT_EQ(program.screen().row_text(3), "*Rupture*") << program.screen().dump();
  EXPECT_EQ(prompt_row(program.screen()), 4);
  ASSERT_NO_FATAL_FAILURE(press_key_at_prompt(program));
  EXPECT_EQ(program.exit_status(), 130);
}

}  // namespace
}  // namespace unitlearn::testing
