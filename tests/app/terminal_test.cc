// The program at a terminal: what the screen shows while it runs, after a
// failure and after a break, and how it answers Ctrl+C, Ctrl+Z and the
// exit prompt's key.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <regex>
#include <stdexcept>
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
// screen goes on in the next row.
std::string joined_rows(const Screen& screen, int first, int count) {
  std::string text;
  for (int row = first; row < first + count; ++row) text += screen.row_text(row, false);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

const std::string kReportTail = " dans ligne Pas de numéro de ligne dans module KORVAL12 à l'adresse ";

// The rows that the report for `text` takes on an 80-column screen.
int report_rows(const std::string& text) {
  const std::size_t length = code_points(text + kReportTail) + 9;  // + "XXXX:XXXX"
  return static_cast<int>((length + Screen::kColumns - 1) / Screen::kColumns);
}

bool is_report(const std::string& line, const std::string& text) {
  static const std::regex location("[0-9A-F]{4}:[0-9A-F]{4}");
  const std::string head = text + kReportTail;
  return line.starts_with(head) && std::regex_match(line.substr(head.size()), location);
}

int row_starting_with(const Screen& screen, const std::string& text) {
  for (int row = 1; row <= Screen::kRows; ++row) {
    if (screen.row_text(row).starts_with(text)) return row;
  }
  return 0;
}

int prompt_row(const Screen& screen) { return row_starting_with(screen, kPrompt); }

bool shows_progress(const Screen& screen) {
  return screen.row_text(2).starts_with("Current location: ");
}

// The progress line for `chars_read` of a run whose stream_length is
// `stream_length`, with its trailing blanks.
std::string progress_line(long chars_read, long stream_length) {
  return "Current location:  " + std::to_string(chars_read) + " / " +
         std::to_string(stream_length + 1) + " " + std::string(kProgressTail, ' ');
}

::testing::AssertionResult shows_location(const Screen& screen, long chars_read,
                                          long stream_length) {
  const std::string line = progress_line(chars_read, stream_length);
  if (screen.row_text(1) == kBanner && screen.row_text(2, false).starts_with(line)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "expected \"" << line << "\" on\n" << screen.dump();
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

// Three-item records of ten characters each.
constexpr int kRecordLength = 10;
std::string records(int count) {
  std::string data;
  for (int i = 0; i < count; ++i) data += "ab/cd/ef//";
  return data;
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
    ASSERT_NO_FATAL_FAILURE(wait_for_prompt(program));
    const auto end = std::chrono::steady_clock::now() + kScreenDeadline;
    do {
      program.send("x");
    } while (!program.wait_for_exit(1s) && std::chrono::steady_clock::now() < end);
    ASSERT_FALSE(program.running()) << "no end after the key\n" << program.screen().dump();
    // Neither on the prompt's row nor anywhere after it.
    const std::string& output = program.output();
    EXPECT_EQ(output.find('x', output.rfind(kPrompt)), std::string::npos) << "key echoed";
    // The terminal is left as the program found it.
    EXPECT_TRUE(program.echoes_keys());
  }

  ScratchDir dir_;
};

TEST_F(TerminalTest, NormalRunKeepsItsLastProgressAndEndsAlone) {
  dir_.write("prm98.tmp", Settings{}.file());
  dir_.write("data.txt", "ab/cd//ab/cd//");
  PtyProgram program(dir_);
  ASSERT_TRUE(program.wait_for_exit()) << "waits for something\n" << program.screen().dump();
  EXPECT_EQ(program.exit_status(), 0);

  const Screen& screen = program.screen();
  EXPECT_TRUE(shows_location(screen, 14, 14));
  EXPECT_TRUE(cells_have(screen, 1, 1, static_cast<int>(kBanner.size()), kWhiteOnBlue));
  EXPECT_TRUE(cells_have(screen, 2, 1, static_cast<int>(progress_line(14, 14).size()),
                         kWhiteOnBlue));
  for (int row = 3; row <= Screen::kRows; ++row) EXPECT_EQ(screen.row_text(row), "") << row;
  EXPECT_TRUE(program.output().ends_with(kReset));
  EXPECT_EQ(screen.current_attributes(), Attributes{});
  EXPECT_TRUE(program.echoes_keys());
}

TEST_F(TerminalTest, FailureDuringARunStandsBelowTheProgressAndWaitsForAKey) {
  // Fourteen characters asked for, seven there: the third fill fails.
  dir_.write("prm98.tmp", Settings{}.file());
  dir_.write("data.txt", "ab/cd//");
  PtyProgram program(dir_);
  ASSERT_NO_FATAL_FAILURE(wait_for_prompt(program));
  ASSERT_TRUE(program.running());

  const Screen& screen = program.screen();
  EXPECT_TRUE(shows_location(screen, 7, 14));
  EXPECT_TRUE(cells_have(screen, 1, 1, static_cast<int>(kBanner.size()), kWhiteOnBlue));
  EXPECT_TRUE(cells_have(screen, 2, 1, static_cast<int>(progress_line(7, 14).size()),
                         kWhiteOnBlue));
  // The console was cleared to blue before the first step.
  EXPECT_EQ(screen.cell(Screen::kRows, Screen::kColumns).attributes.background, 44);

  // The cursor stood at the start of row 3; the report's own line break
  // leaves that row empty.  The report is longer than a row and goes on
  // in the next; the prompt comes after one more line break.
  const std::string text = "Entrée hors des limites du fichier";
  const int rows = report_rows(text);
  EXPECT_EQ(screen.row_text(3), "");
  EXPECT_TRUE(is_report(joined_rows(screen, 4, rows), text)) << screen.dump();
  // In the colours already on the screen.
  EXPECT_TRUE(cells_have(screen, 4, 1, 10, kWhiteOnBlue));
  EXPECT_EQ(screen.row_text(4 + rows), "");
  EXPECT_EQ(screen.row_text(5 + rows), kPrompt);

  ASSERT_NO_FATAL_FAILURE(press_key_at_prompt(program));
  EXPECT_EQ(program.exit_status(), 62);
  EXPECT_EQ(program.screen().row_text(5 + rows), kPrompt) << program.screen().dump();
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
  EXPECT_EQ(screen.row_text(3 + rows), kPrompt);

  ASSERT_NO_FATAL_FAILURE(press_key_at_prompt(program));
  EXPECT_EQ(program.exit_status(), 53);
}

// A break at whatever moment of a run over a file of several megabytes,
// writing a trace record at every step: it may come in the middle of a
// drawing of the progress lines or of a line of the result file.
TEST_F(TerminalTest, BreakAtAnyMomentEndsWithWholeLines) {
  const std::string data = records(300000);
  Settings settings;
  settings.stream_length = std::to_string(data.size());
  dir_.write("prm98.tmp", settings.file());
  dir_.write("data.txt", data);
  PtyProgram program(dir_);
  ASSERT_TRUE(program.wait_until([&] { return shows_progress(program.screen()); }))
      << program.screen().dump();
  EXPECT_FALSE(program.echoes_keys()) << "keys typed during the run would show";
  program.send("\x03");
  ASSERT_NO_FATAL_FAILURE(wait_for_prompt(program));

  // "*Rupture*" goes where the cursor stood; the prompt follows on the
  // next row.
  const Screen& screen = program.screen();
  const int rupture_row = [&] {
    for (int row = 1; row <= Screen::kRows; ++row) {
      if (screen.row_text(row).find("*Rupture*") != std::string::npos) return row;
    }
    return 0;
  }();
  EXPECT_NE(rupture_row, 0) << screen.dump();
  EXPECT_EQ(prompt_row(screen), rupture_row + 1) << screen.dump();
  // The terminal never showed the break key.
  EXPECT_EQ(program.output().find("^C"), std::string::npos);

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

// A data file that is a named pipe which the test feeds.  The run takes
// what has been handed out and then waits in its fill for the next
// character, before that step's progress lines: keys typed then reach it
// at a known point of a step.
class HeldStream {
 public:
  explicit HeldStream(const std::string& path) : path_(path) {
    if (::mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    // Holding both ends: the program's open does not wait for a writer and
    // never meets the end of the stream.
    fd_ = ::open(path_.c_str(), O_RDWR | O_NONBLOCK);
    if (fd_ < 0) throw std::runtime_error("cannot open " + path_);
  }
  ~HeldStream() { ::close(fd_); }
  HeldStream(const HeldStream&) = delete;
  HeldStream& operator=(const HeldStream&) = delete;

  void supply(const std::string& data) {
    // Well below what a pipe holds: the write never waits.
    if (::write(fd_, data.data(), data.size()) != static_cast<ssize_t>(data.size())) {
      throw std::runtime_error("short write to the held stream");
    }
    supplied_ += static_cast<long>(data.size());
  }
  // Characters handed out but not read by the program yet.
  int unread() const {
    int count = 0;
    return ::ioctl(fd_, FIONREAD, &count) == 0 ? count : -1;
  }
  long supplied() const { return supplied_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
  long supplied_ = 0;
};

class HeldRunTest : public TerminalTest {
 protected:
  static constexpr long kStreamLength = 1000000;
  static constexpr int kBatch = 300;

  void SetUp() override {
    settings_.stream_length = std::to_string(kStreamLength);
    settings_.targets = {};
    dir_.write("prm98.tmp", settings_.file());
    stream_ = std::make_unique<HeldStream>(dir_.file(settings_.data_file));
    program_ = std::make_unique<PtyProgram>(dir_);
  }

  // Hands out `count` records and waits until the run has used them all
  // and waits for more.
  void supply_and_wait(int count) {
    stream_->supply(records(count));
    ASSERT_NO_FATAL_FAILURE(wait_until_held());
  }
  void wait_until_held() {
    // Read up, then asleep in a read: the sleep is a later read's.
    ASSERT_TRUE(program_->wait_until(
        [&] { return stream_->unread() == 0 && program_->blocked_reading(stream_->path()); }))
        << program_->screen().dump();
  }

  // Pauses the held run: a pause that comes while the run waits in a read
  // takes effect there, at once, with the screen brought up to where the
  // run stands.  The next batch is handed out while it waits, and stays
  // unread.
  void pause_held_run() {
    const long held_at = stream_->supplied();
    program_->send("\x1a");
    ASSERT_TRUE(program_->wait_until([&] { return program_->waiting_for_key(); }))
        << program_->screen().dump();
    program_->wait_until(
        [&] { return bool(shows_location(program_->screen(), held_at, kStreamLength)); });
    EXPECT_TRUE(shows_location(program_->screen(), held_at, kStreamLength));
    stream_->supply(records(kBatch));
  }

  // Ends the held run with a break: "*Rupture*" stands at the start of row
  // 3, where the cursor was after the progress lines; the prompt follows.
  void break_held_run() {
    const long held_at = stream_->supplied();
    // While the run waits in its read the screen catches up with it; only
    // then is it surely past its last step's painting.
    ASSERT_TRUE(program_->wait_until(
        [&] { return bool(shows_location(program_->screen(), held_at, kStreamLength)); }))
        << program_->screen().dump();
    // A break that comes while the run waits in a read takes effect there.
    program_->send("\x03");
    ASSERT_NO_FATAL_FAILURE(wait_for_prompt(*program_));
    const Screen& screen = program_->screen();
    EXPECT_TRUE(shows_location(screen, held_at, kStreamLength));
    EXPECT_EQ(screen.row_text(3), "*Rupture*") << screen.dump();
    EXPECT_TRUE(cells_have(screen, 3, 1, 9, kWhiteOnBlue));
    EXPECT_EQ(screen.row_text(4), kPrompt);
    EXPECT_EQ(program_->output().find("^C"), std::string::npos) << "the break key shows";
    ASSERT_NO_FATAL_FAILURE(press_key_at_prompt(*program_));
    EXPECT_EQ(program_->exit_status(), 130);
  }

  std::size_t result_size() { return dir_.read("resp98.tmp").size(); }

  // The result file of a run that ends normally after `count` records,
  // up to its "curves" line.
  std::string trace_of(int count) {
    ScratchDir reference;
    Settings settings = settings_;
    settings.stream_length = std::to_string(count * kRecordLength);
    reference.write("prm98.tmp", settings.file());
    reference.write(settings.data_file, records(count));
    EXPECT_EQ(run_program(reference).exit_status, 0);
    const std::string result = reference.read("resp98.tmp");
    return result.substr(0, result.rfind("curves\r\n"));
  }

  Settings settings_;
  std::unique_ptr<HeldStream> stream_;
  std::unique_ptr<PtyProgram> program_;
};

TEST_F(HeldRunTest, BreakDuringAStepClosesTheResultFileWithAllItsRecords) {
  ASSERT_NO_FATAL_FAILURE(supply_and_wait(kBatch));
  ASSERT_NO_FATAL_FAILURE(break_held_run());
  // Every trace record of the steps made is in the file, written out at the
  // closing; no curves.
  EXPECT_EQ(dir_.read("resp98.tmp"), trace_of(kBatch));
}

TEST_F(HeldRunTest, PauseHoldsTheRunUntilAKey) {
  ASSERT_NO_FATAL_FAILURE(supply_and_wait(kBatch));
  ASSERT_NO_FATAL_FAILURE(pause_held_run());

  // Nothing moves while the run waits for its key.
  const std::string progress = program_->screen().row_text(2);
  const std::size_t held_size = result_size();
  const int held_unread = stream_->unread();
  program_->watch_for(1s);
  EXPECT_TRUE(program_->running());
  EXPECT_TRUE(program_->waiting_for_key());
  EXPECT_EQ(program_->screen().row_text(2), progress);
  EXPECT_EQ(stream_->unread(), held_unread);
  EXPECT_EQ(result_size(), held_size);

  // A letter key goes on with the run, which takes the whole batch; the
  // key is taken by the pause and shows nowhere.
  program_->send("a");
  ASSERT_NO_FATAL_FAILURE(wait_until_held());
  EXPECT_GT(result_size(), held_size);
  EXPECT_FALSE(program_->waiting_for_key());
  EXPECT_EQ(program_->screen().row_text(3), "") << program_->screen().dump();

  // The break shows the progress of the batch taken after the pause.
  ASSERT_NO_FATAL_FAILURE(break_held_run());
}

TEST_F(HeldRunTest, BreakWhilePausedOnlyEndsThePause) {
  ASSERT_NO_FATAL_FAILURE(supply_and_wait(kBatch));
  ASSERT_NO_FATAL_FAILURE(pause_held_run());

  const std::size_t held_size = result_size();
  program_->send("\x03");
  // The run goes on through the batch and waits for more.
  ASSERT_NO_FATAL_FAILURE(wait_until_held());
  EXPECT_GT(result_size(), held_size);
  EXPECT_FALSE(program_->waiting_for_key());
  EXPECT_EQ(program_->output().find("*Rupture*"), std::string::npos);
  EXPECT_EQ(program_->screen().row_text(3), "") << program_->screen().dump();

  // A break now ends the run.
  ASSERT_NO_FATAL_FAILURE(break_held_run());
}

// SIGTERM comes from a controlling program or from `kill`, never from a
// person at the keys: it ends the program, wherever the run stands, and
// nothing waits for a key after it.
class TerminationTest : public HeldRunTest {
 protected:
  // The program ends by itself, with the terminal as it found it.
  void expect_ended_without_a_key(int status) {
    ASSERT_TRUE(program_->wait_for_exit()) << "still waits\n" << program_->screen().dump();
    EXPECT_EQ(program_->exit_status(), status);
    EXPECT_TRUE(program_->echoes_keys());
    EXPECT_TRUE(program_->output().ends_with(kReset));
  }
};

TEST_F(TerminationTest, DuringTheRunEndsTheProgramWithoutThePrompt) {
  ASSERT_NO_FATAL_FAILURE(supply_and_wait(kBatch));
  program_->send_signal(SIGTERM);
  ASSERT_NO_FATAL_FAILURE(expect_ended_without_a_key(130));
  EXPECT_EQ(program_->screen().row_text(3), "*Rupture*") << program_->screen().dump();
  EXPECT_EQ(program_->output().find(kPrompt), std::string::npos);
  EXPECT_EQ(dir_.read("resp98.tmp"), trace_of(kBatch));
}

// Where Ctrl+C only ends the pause.
TEST_F(TerminationTest, WhilePausedEndsTheProgram) {
  ASSERT_NO_FATAL_FAILURE(supply_and_wait(kBatch));
  ASSERT_NO_FATAL_FAILURE(pause_held_run());
  program_->send_signal(SIGTERM);
  ASSERT_NO_FATAL_FAILURE(expect_ended_without_a_key(130));
  EXPECT_EQ(program_->screen().row_text(3), "*Rupture*") << program_->screen().dump();
  EXPECT_EQ(program_->output().find(kPrompt), std::string::npos);
  // The batch handed out during the pause stayed unread.
  EXPECT_EQ(dir_.read("resp98.tmp"), trace_of(kBatch));
}

// The prompt after a break ends; the status stays the break's.
TEST_F(TerminationTest, AtThePromptAfterABreakEndsTheWait) {
  ASSERT_NO_FATAL_FAILURE(supply_and_wait(kBatch));
  program_->send("\x03");
  ASSERT_NO_FATAL_FAILURE(wait_for_prompt(*program_));
  program_->send_signal(SIGTERM);
  ASSERT_NO_FATAL_FAILURE(expect_ended_without_a_key(130));
  EXPECT_EQ(dir_.read("resp98.tmp"), trace_of(kBatch));
}

// After a failure the status stays the failure's: it tells what the run
// met.
TEST_F(TerminalTest, TerminationAtThePromptAfterAFailureKeepsItsStatus) {
  dir_.write("prm98.tmp", Settings{}.file());
  dir_.write("data.txt", "ab/cd//");
  PtyProgram program(dir_);
  ASSERT_NO_FATAL_FAILURE(wait_for_prompt(program));
  program.send_signal(SIGTERM);
  ASSERT_TRUE(program.wait_for_exit()) << "still waits\n" << program.screen().dump();
  EXPECT_EQ(program.exit_status(), 62);
  EXPECT_TRUE(program.echoes_keys());
}

}  // namespace
}  // namespace unitlearn::testing
