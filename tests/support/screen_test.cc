// The virtual screen that the terminal tests read must show what a real
// terminal shows, or those tests prove nothing.
#include "support/screen.h"

#include <gtest/gtest.h>

#include <string>

namespace unitlearn::testing {
namespace {

TEST(ScreenTest, TextAndUtf8TakeOneCellPerCodePoint) {
  Screen screen;
  screen.feed("h\xc3\xa9llo \xe2\x82\xac");
  // A sequence cut between two reads is taken up again.
  screen.feed("\xc3");
  screen.feed("\xa0!");
  EXPECT_EQ(screen.row_text(1), "h\xc3\xa9llo \xe2\x82\xac\xc3\xa0!");
  EXPECT_EQ(screen.cell(1, 2).glyph, "\xc3\xa9");
  EXPECT_EQ(screen.cell(1, 8).glyph, "\xc3\xa0");
  EXPECT_EQ(screen.cursor_row(), 1);
  EXPECT_EQ(screen.cursor_column(), 10);
  EXPECT_EQ(screen.row_text(1, false), screen.row_text(1) + std::string(71, ' '));
}

TEST(ScreenTest, LineEndsWrapAndScroll) {
  Screen screen;
  screen.feed("abc\rX\n");
  EXPECT_EQ(screen.row_text(1), "Xbc");
  // A line feed alone keeps the column.
  EXPECT_EQ(screen.cursor_row(), 2);
  EXPECT_EQ(screen.cursor_column(), 2);

  // A full row followed by CR LF leaves no empty row: the wrap waits for
  // the next glyph.
  screen.feed("\r" + std::string(80, 'a') + "\r\nb");
  EXPECT_EQ(screen.row_text(2), std::string(80, 'a'));
  EXPECT_EQ(screen.row_text(3), "b");
  screen.feed(std::string(80, 'c'));
  EXPECT_EQ(screen.row_text(3), "b" + std::string(79, 'c'));
  EXPECT_EQ(screen.row_text(4), "c");

  for (int line = 5; line <= 26; ++line) screen.feed("\r\nline " + std::to_string(line));
  EXPECT_EQ(screen.row_text(25), "line 26");
  EXPECT_EQ(screen.row_text(1), std::string(80, 'a'));
  EXPECT_EQ(screen.cursor_row(), 25);
}

TEST(ScreenTest, OtherSizesWrapScrollAndPlaceAtTheirOwnEdges) {
  Screen screen(3, 132);
  screen.feed(std::string(132, 'a'));
  // The cursor waits on the last column; the program's count is one past it.
  EXPECT_EQ(screen.cursor_column(), 132);
  EXPECT_EQ(screen.next_column(), 133);
  screen.feed("b");
  EXPECT_EQ(screen.cursor_row(), 2);
  EXPECT_EQ(screen.next_column(), 2);
  screen.feed("\r\nc\r\nd");
  EXPECT_EQ(screen.row_text(1), "b");
  EXPECT_EQ(screen.row_text(3), "d");
  screen.feed("\x1b[99;999H");
  EXPECT_EQ(screen.cursor_row(), 3);
  EXPECT_EQ(screen.cursor_column(), 132);
}

TEST(ScreenTest, ColoursClearingAndPlacement) {
  Screen screen;
  screen.feed("old");
  screen.feed("\x1b[97;44m\x1b[2J");
  EXPECT_EQ(screen.row_text(1), "");
  EXPECT_EQ(screen.cell(25, 80).attributes.background, 44);
  screen.feed("\x1b[Hx\x1b[3;5Hy\x1b[0mz");
  EXPECT_EQ(screen.row_text(1), "x");
  EXPECT_EQ(screen.cell(1, 1).attributes, (Attributes{97, 44, false}));
  EXPECT_EQ(screen.row_text(3), "    yz");
  EXPECT_EQ(screen.cell(3, 5).attributes, (Attributes{97, 44, false}));
  EXPECT_EQ(screen.cell(3, 6).attributes, Attributes{});

  screen.feed("\x1b[1;31;100m");
  EXPECT_EQ(screen.current_attributes(), (Attributes{31, 100, true}));
  screen.feed("\x1b[39;49m");
  EXPECT_EQ(screen.current_attributes(), (Attributes{39, 49, true}));
  screen.feed("\x1b[36;46m\x1b[m");
  EXPECT_EQ(screen.current_attributes(), Attributes{});

  screen.feed("\x1b[99;99H");
  EXPECT_EQ(screen.cursor_row(), 25);
  EXPECT_EQ(screen.cursor_column(), 80);
  screen.feed("\x1b[H");
  EXPECT_EQ(screen.cursor_row(), 1);
  EXPECT_EQ(screen.cursor_column(), 1);
}

TEST(ScreenTest, OtherSequencesShowNothing) {
  Screen screen;
  screen.feed("a\x1b[?25l\x1b[K\x1b[38;5;200m\x1b]0;title\a\x1b(B\x1b" "7\x1b[4");
  screen.feed("4mb\x07\x01");
  EXPECT_EQ(screen.row_text(1), "ab");
  EXPECT_EQ(screen.cell(1, 2).attributes.background, 44);
  EXPECT_EQ(screen.cell(1, 2).attributes.foreground, 39);
}

}  // namespace
}  // namespace unitlearn::testing
