#include "textio/console.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/check_point.h"
#include "support/screen.h"

namespace unitlearn {
namespace {

using testing::Attributes;

// A console of `rows` rows whose bytes go both to a log and to a virtual
// terminal of the given width: the console breaks rows itself, so a wider
// terminal shows the same.
struct Display {
  explicit Display(int rows = 25, int terminal_columns = 80, bool active = true)
      : terminal(rows, terminal_columns),
        console([this](std::string_view bytes) { sent += bytes; terminal.feed(bytes); },
                active, rows) {}

  // The console's cursor model agrees with the terminal it drives.
  void expect_in_step() const {
    EXPECT_EQ(console.row(), terminal.cursor_row());
    EXPECT_EQ(console.column(), terminal.next_column());
  }

  std::string sent;
  testing::Screen terminal;
  Console console;
};

class ConsoleTest : public ::testing::TestWithParam<int> {};

TEST_P(ConsoleTest, ProgressLinePieces) {
  Display screen(25, GetParam());
  Console& console = screen.console;
  console.locate(2, 1);
  console.write_text("Current location: ", false);
  console.write_number(123, false);
  console.write_text("/", false);
  EXPECT_EQ(console.row(), 2);
  EXPECT_EQ(console.column(), 25);
  EXPECT_EQ(screen.terminal.row_text(2), "Current location:  123 /");
  console.write_number(51, false);
  console.write_text(std::string(21, ' '), true);
  EXPECT_EQ(console.row(), 3);
  EXPECT_EQ(console.column(), 1);
  EXPECT_EQ(screen.terminal.row_text(2), "Current location:  123 / 51");
  screen.expect_in_step();
}

TEST_P(ConsoleTest, ItemThatDoesNotFitStartsOnTheNextRow) {
  struct Case {
    int used;         // characters already on the row
    int length;       // of the item
    int row, column;  // where the cursor ends
    int item_row;     // where the item starts
  } cases[] = {
      {69, 11, 1, 81, 1},   // ends in column 80: fits
      {69, 12, 2, 13, 2},   // would end in column 81
      {79, 1, 1, 81, 1},
      {79, 2, 2, 3, 2},
      {80, 1, 2, 2, 2},     // row full
      {1, 80, 2, 81, 2},
      {0, 80, 1, 81, 1},
      {0, 100, 2, 21, 1},   // at column 1: starts there, breaks after column 80
      {10, 0, 1, 11, 1},    // empty item never moves
  };
  for (const Case& c : cases) {
    Display screen(25, GetParam());
    Console& console = screen.console;
    console.write_text(std::string(c.used, 'a'), false);
    console.write_text(std::string(c.length, 'b'), false);
    EXPECT_EQ(console.row(), c.row) << c.used << "+" << c.length;
    EXPECT_EQ(console.column(), c.column) << c.used << "+" << c.length;
    if (c.length > 0) {
      EXPECT_EQ(screen.terminal.row_text(c.item_row).find('b'),
                c.item_row == 1 ? static_cast<std::size_t>(c.used) : 0u)
          << c.used << "+" << c.length;
    }
    screen.expect_in_step();
  }
}

TEST_P(ConsoleTest, NumberItemIncludesItsTrailingBlank) {
  // " 1.234568E+07 " is 14 characters: from column 67 it ends in column 80.
  for (int used : {66, 67}) {
    Display screen(25, GetParam());
    screen.console.write_text(std::string(used, 'a'), false);
    screen.console.write_number(12345678, false);
    EXPECT_EQ(screen.console.row(), used == 66 ? 1 : 2) << used;
    screen.expect_in_step();
  }
}

TEST_P(ConsoleTest, FullRowThenLineEndAdvancesOneRow) {
  Display screen(25, GetParam());
  Console& console = screen.console;
  console.write_text(std::string(80, 'x'), true);
  EXPECT_EQ(console.row(), 2);
  EXPECT_EQ(console.column(), 1);
  console.write_text("next", false);
  EXPECT_EQ(screen.terminal.row_text(2), "next");
  screen.expect_in_step();
}

TEST_P(ConsoleTest, LineEndsScrollOnTheLastRow) {
  Display screen(3, GetParam());
  Console& console = screen.console;
  for (const char* line : {"one", "two", "three", "four"}) console.write_text(line, true);
  EXPECT_EQ(console.row(), 3);
  EXPECT_EQ(console.column(), 1);
  EXPECT_EQ(screen.terminal.row_text(1), "three");
  EXPECT_EQ(screen.terminal.row_text(2), "four");
  EXPECT_EQ(screen.terminal.row_text(3), "");
  // A row broken on the last row scrolls too.
  console.write_text(std::string(85, 'z'), false);
  EXPECT_EQ(console.row(), 3);
  EXPECT_EQ(console.column(), 6);
  EXPECT_EQ(screen.terminal.row_text(2), std::string(80, 'z'));
  screen.expect_in_step();
}

TEST_P(ConsoleTest, MultiByteCharactersTakeOneColumn) {
  Display screen(25, GetParam());
  screen.console.write_text("Dépassement de capacité", false);
  EXPECT_EQ(screen.console.column(), 24);
  EXPECT_EQ(screen.terminal.row_text(1), "Dépassement de capacité");
  // 79 characters of 80 bytes and more fit on one row.
  screen.console.locate(2, 1);
  screen.console.write_text(std::string(77, 'a') + "àé", false);
  EXPECT_EQ(screen.console.row(), 2);
  EXPECT_EQ(screen.console.column(), 80);
  screen.expect_in_step();
}

INSTANTIATE_TEST_SUITE_P(TerminalWidths, ConsoleTest, ::testing::Values(80, 132));

TEST(ConsoleBytesTest, ColoursMapThePaletteOntoAnsi) {
  struct Case {
    int foreground, background;
    const char* bytes;
  } cases[] = {
      {15, 1, "\x1b[97;44m"},   // bright white on blue
      {0, 0, "\x1b[30;40m"},
      {7, 4, "\x1b[37;41m"},    // white on red
      {1, 15, "\x1b[34;107m"},
      {3, 6, "\x1b[36;43m"},    // cyan on brown
      {14, 12, "\x1b[93;101m"}, // yellow on bright red
      {10, 9, "\x1b[92;104m"},  // bright green on bright blue
      {13, 5, "\x1b[95;45m"},   // bright magenta on magenta
      {8, 2, "\x1b[90;42m"},    // dark grey on green
      {11, 3, "\x1b[96;46m"},
  };
  for (const Case& c : cases) {
    Display screen;
    screen.console.set_colours(c.foreground, c.background);
    EXPECT_EQ(screen.sent, c.bytes) << c.foreground << " on " << c.background;
  }
}

TEST(ConsoleBytesTest, ClearAndLocate) {
  Display screen;
  Console& console = screen.console;
  console.set_colours(15, 1);
  console.write_text("some text", true);
  console.write_text("more", false);
  screen.sent.clear();
  console.clear();
  EXPECT_EQ(screen.sent, "\x1b[2J\x1b[H");
  EXPECT_EQ(console.row(), 1);
  EXPECT_EQ(console.column(), 1);
  EXPECT_EQ(screen.terminal.row_text(1), "");
  EXPECT_EQ(screen.terminal.current_attributes(), (Attributes{97, 44, false}));  // the clear keeps the colours
  screen.expect_in_step();

  screen.sent.clear();
  console.locate(2, 1);
  console.locate(12, 34);
  EXPECT_EQ(screen.sent, "\x1b[2;1H\x1b[12;34H");
  EXPECT_EQ(console.row(), 12);
  EXPECT_EQ(console.column(), 34);

  // Kept within the screen.
  screen.sent.clear();
  console.locate(0, 99);
  console.locate(26, -3);
  EXPECT_EQ(screen.sent, "\x1b[1;80H\x1b[25;1H");
  EXPECT_EQ(console.row(), 25);
  EXPECT_EQ(console.column(), 1);
}

TEST(ConsoleBytesTest, WritesSendTheItemAndLineEnd) {
  Display screen;
  screen.console.write_number(-2.5f, true);
  screen.console.write_text("", true);
  screen.console.write_number(0, false);
  EXPECT_EQ(screen.sent, "-2.5 \r\n\r\n 0 ");
  EXPECT_EQ(screen.console.row(), 3);
  EXPECT_EQ(screen.console.column(), 4);
}

TEST(ConsoleBytesTest, RestoreResetsAttributes) {
  Display screen;
  screen.console.set_colours(15, 1);
  screen.console.write_text("kept", false);
  screen.sent.clear();
  screen.console.restore();
  EXPECT_EQ(screen.sent, "\x1b[0m");
  EXPECT_EQ(screen.terminal.row_text(1), "kept");
}

TEST(ConsoleBytesTest, InactiveConsoleSendsNothingButKeepsItsModel) {
  Display screen(25, 80, /*active=*/false);
  Console& console = screen.console;
  EXPECT_FALSE(console.active());
  console.set_colours(15, 1);
  console.clear();
  console.locate(2, 1);
  console.write_text("Current location: ", false);
  console.write_number(4, false);
  console.write_text("/", true);
  console.restore();
  EXPECT_EQ(screen.sent, "");
  EXPECT_EQ(console.row(), 3);
  EXPECT_EQ(console.column(), 1);
}

TEST(ConsoleBytesTest, AWriteIsACheckPoint) {
  Display screen;
  RunEvents events;
  ActiveRunEvents active(events);
  events.request_break();
  EXPECT_THROW(screen.console.write_text("never shown", true), BreakRequest);
  events.request_break();
  EXPECT_THROW(screen.console.write_number(1, true), BreakRequest);
  EXPECT_EQ(screen.sent, "");
  EXPECT_EQ(screen.console.column(), 1);
}

}  // namespace
}  // namespace unitlearn
