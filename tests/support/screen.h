// A small virtual terminal: what a person would see on an ANSI terminal
// (80 × 25 unless told otherwise) after the program's bytes were shown on it.
//
// It understands what the program sends: printable ASCII and UTF-8 (one cell
// per code point), CR, LF (scrolling at the bottom), BS, TAB, SGR colours,
// clearing the whole screen and cursor placement.  Any other escape or
// control sequence is consumed without effect, so that stray sequences can
// not show up as text.
#ifndef UNITLEARN_TESTS_SUPPORT_SCREEN_H_
#define UNITLEARN_TESTS_SUPPORT_SCREEN_H_

#include <string>
#include <string_view>
#include <vector>

namespace unitlearn::testing {

// SGR codes as they were last set: 30-37 or 90-97 (39 the default) for the
// foreground, 40-47 or 100-107 (49 the default) for the background.
struct Attributes {
  int foreground = 39;
  int background = 49;
  bool bold = false;
  bool operator==(const Attributes&) const = default;
};

struct Cell {
  std::string glyph = " ";  // one code point, UTF-8
  Attributes attributes;
};

class Screen {
 public:
  // The program's screen.
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;

  explicit Screen(int rows = kRows, int columns = kColumns);

  // Shows `bytes`; a sequence cut between two calls is taken up again.
  void feed(std::string_view bytes);

  // Row and column counted from 1.  `trim` drops trailing blanks.
  std::string row_text(int row, bool trim = true) const;
  const Cell& cell(int row, int column) const;
  int cursor_row() const { return row_ + 1; }
  int cursor_column() const { return column_ + 1; }
  // The column after the last glyph written, as a program counts it: one
  // past the last column after a full row, where the cursor stays on the
  // last column until the next glyph wraps.
  int next_column() const { return wrap_pending_ ? columns_ + 1 : column_ + 1; }
  // The attributes new text would get.
  const Attributes& current_attributes() const { return current_; }

  // Every row, trimmed, one a line: for failure messages.
  std::string dump() const;

 private:
  enum class State { kGround, kEscape, kCsi, kString, kUtf8 };

  void put_glyph(const std::string& glyph);
  void line_feed();
  Cell blank() const;
  void execute_csi(char final_byte);
  void select_graphic_rendition();
  std::vector<int> csi_numbers(int missing) const;

  int rows_;
  int columns_;
  std::vector<std::vector<Cell>> cells_;  // rows_ rows of columns_ cells
  int row_ = 0;
  int column_ = 0;
  // Set after a glyph went into the last column: the next glyph wraps
  // first, as ANSI terminals do.
  bool wrap_pending_ = false;
  Attributes current_;

  State state_ = State::kGround;
  std::string csi_parameters_;
  std::string utf8_glyph_;
  int utf8_missing_ = 0;
};

}  // namespace unitlearn::testing

#endif  // UNITLEARN_TESTS_SUPPORT_SCREEN_H_
