/*
 * Runs short bodies through run_and_end with an EndingIO that records instead of printing, then
 * checks the status, the output, the waits for a key and the files left behind. A body opens files
 * in a FileSet, writes to them, and returns, raises a Failure or asks for a break. The ending
 * reports a failure or break, closes the files, and prompts for a key only after such an end and
 * only on a console. A failure met while closing is reported as well.
 */
#include "app/program_ending.h"

#include <gtest/gtest.h>

#include <string>

#include "app/failure_report.h"
#include "base/check_point.h"
#include "support/program_runner.h"
#include "textio/writer.h"

namespace unitlearn {
namespace {

struct Captured {
  std::string output;
  int keys_awaited = 0;
  int flushes = 0;
};

// The callbacks keep a reference to `c`, so it must outlive the returned object. They count in the
// same way whatever `console` says; a count of 0 therefore means the ending itself chose not to
// wait.
EndingIO capture(Captured& c, bool console) {
  EndingIO io;
  io.write_output = [&c](std::string_view bytes) { c.output += bytes; };
  io.flush_console = [&c] { ++c.flushes; };
  io.console_input_output = console;
  io.wait_for_key = [&c] { ++c.keys_awaited; };
  return io;
}

TEST(FailureReportTest, ExactBytes) {
  // The address prints as two halves in hexadecimal: 0x1234ABCD gives 1234 from the high 16 bits
  // and ABCD from the low ones.
  Failure f{FailureCode::kDivisionByZero, 0x1234ABCDu};
  EXPECT_EQ(failure_report(f),
            "\r\nDivision par zéro dans ligne Pas de numéro de ligne dans module KORVAL12 "
            "à l'adresse 1234:ABCD\r\n");
}

TEST(ProgramEndingTest, NormalEndClosesFilesSilently) {
  testing::ScratchDir dir;
  FileSet files;
  Captured c;
  int status = run_and_end(files, capture(c, true), [&] {
    files.open_for_writing(dir.file("out.txt"), 3);
    write_text(files.output(3), "kept", true);
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(c.output, "");
  EXPECT_EQ(c.keys_awaited, 0);
  // `files` is still in scope here, so the bytes got to disk through the ending and not through a
  // destructor. The body never closes its file.
  EXPECT_EQ(dir.read("out.txt"), "kept\r\n");
}

TEST(ProgramEndingTest, FailureIsReportedThenFilesClosedThenPrompt) {
  testing::ScratchDir dir;
  FileSet files;
  Captured c;
  Failure raised{};
  int status = run_and_end(files, capture(c, true), [&] {
    files.open_for_writing(dir.file("out.txt"), 3);
    write_text(files.output(3), "written before", true);
    // Copied to a variable outside the body so that the expected report can be built from the same
    // failure afterwards.
    raised = Failure{FailureCode::kInputPastEnd, 0x00010002u};
    throw raised;
  });
  EXPECT_EQ(status, 62);
  EXPECT_EQ(c.output, failure_report(raised) + "\r\n" + kExitPrompt + "\r\n");
  EXPECT_EQ(c.keys_awaited, 1);
  EXPECT_GE(c.flushes, 1);
  EXPECT_EQ(dir.read("out.txt"), "written before\r\n");
}

TEST(ProgramEndingTest, NoPromptWithoutConsole) {
  FileSet files;
  Captured c;
  Failure raised{FailureCode::kOverflow, 0};
  int status = run_and_end(files, capture(c, false), [&] { throw raised; });
  EXPECT_EQ(status, 6);
  EXPECT_EQ(c.output, failure_report(raised));
  EXPECT_EQ(c.keys_awaited, 0);
}

TEST(ProgramEndingTest, BreakWritesRuptureAndEndsWith130) {
  testing::ScratchDir dir;
  FileSet files;
  RunEvents events;
  ActiveRunEvents active(events);
  Captured c;
  int status = run_and_end(files, capture(c, true), [&] {
    files.open_for_writing(dir.file("out.txt"), 3);
    write_text(files.output(3), "line", true);
    // The request does not end the body by itself at some later time: the next write must not get
    // through, so "never" is missing from the file.
    events.request_break();
    write_text(files.output(3), "never", true);
  });
  EXPECT_EQ(status, 130);
  EXPECT_EQ(c.output, std::string("*Rupture*") + "\r\n" + kExitPrompt + "\r\n");
  EXPECT_EQ(dir.read("out.txt"), "line\r\n");
}

TEST(ProgramEndingTest, FailureWhileClosingIsReportedAndClosingGoesOn) {
  testing::ScratchDir dir;
  FileSet files;
  Captured c;
  int status = run_and_end(files, capture(c, false), [&] {
    // The device can be opened, and the text is held back in a buffer, so the lack of room shows
    // only when the file is closed.
    files.open_for_writing("/dev/full", 1);
    files.open_for_writing(dir.file("out.txt"), 3);
    write_text(files.output(1), "lost", true);
    write_text(files.output(3), "kept", true);
  });
  // The normal end's closing fails on the full device: reported, and the
  // other file is still closed with its output.
  EXPECT_EQ(status, 57);
  EXPECT_TRUE(testing::is_failure_report(c.output, "Erreur d'entrée/sortie sur périphérique"))
      << c.output;
  EXPECT_EQ(dir.read("out.txt"), "kept\r\n");
}

TEST(ProgramEndingTest, SecondReportFollowsTheFirst) {
  FileSet files;
  Captured c;
  int status = run_and_end(files, capture(c, true), [&] {
    files.open_for_writing("/dev/full", 1);
    write_text(files.output(1), "lost", true);
    raise_failure(FailureCode::kSubscriptRange);
  });
  // The first failure sets the status: 9 stays, although closing then fails with 57 and adds its
  // own report.
  EXPECT_EQ(status, 9);
  std::size_t first = c.output.find("Indice en dehors des limites");
  std::size_t second = c.output.find("Erreur d'entrée/sortie sur périphérique");
  std::size_t prompt = c.output.find(kExitPrompt);
  // A text that is not found has position npos, the largest value, so a missing report fails one
  // of these two checks. A missing prompt would pass them, hence the separate check on `prompt`.
  EXPECT_LT(first, second);
  EXPECT_LT(second, prompt);
  EXPECT_NE(prompt, std::string::npos);
  EXPECT_EQ(c.keys_awaited, 1);
}

}  // namespace
}  // namespace unitlearn
