/*
 * Collects what a Console emits in a string and compares it byte for byte with the escape
 * sequences and text expected from prepare_console and show_progress, along with the cursor
 * position the console keeps.
 */
#include "app/progress.h"

#include <gtest/gtest.h>

#include <string>

namespace unitlearn {
namespace {

class ProgressTest : public ::testing::Test {
 protected:
  std::string bytes_;
  // Declared after bytes_, so the string its callback appends to is built first and destroyed
  // last.
  Console console_{[this](std::string_view b) { bytes_ += b; }, true};
};

TEST_F(ProgressTest, PreparationTurnsTheScreenBlueAndClearsIt) {
  prepare_console(console_);
  EXPECT_EQ(bytes_, "\x1b[97;44m\x1b[2J\x1b[H");
  EXPECT_EQ(console_.row(), 1);
  EXPECT_EQ(console_.column(), 1);
}

TEST_F(ProgressTest, BannerAndLocationLines) {
  // The second number shown is stream_length + 1: 14 gives 15, and 16777215 gives 16777216,
  // printed with seven significant digits as 1.677722E+07.
  struct Case {
    float chars_read;
    float stream_length;
    const char* numbers;
  } cases[] = {
      {7, 14, " 7 / 15 "},
      {4, 50, " 4 / 51 "},
      {12345678, 16777215, " 1.234568E+07 / 1.677722E+07 "},
  };
  for (const Case& c : cases) {
    bytes_.clear();
    show_progress(console_, c.chars_read, c.stream_length);
    EXPECT_EQ(bytes_, std::string("\x1b[1;1H             PLEASE WAIT\r\n\x1b[2;1H") +
                          "Current location: " + c.numbers + std::string(21, ' ') + "\r\n");
    EXPECT_EQ(console_.row(), 3);
    EXPECT_EQ(console_.column(), 1);
  }
}

TEST_F(ProgressTest, InactiveConsoleShowsNothing) {
  std::string shown;
  Console quiet([&shown](std::string_view b) { shown += b; }, false);
  prepare_console(quiet);
  show_progress(quiet, 7, 14);
  EXPECT_EQ(shown, "");
}

}  // namespace
}  // namespace unitlearn
