// The console: a text screen of 80 columns with a cursor, colours, clearing
// and cursor placement, driven as an ANSI terminal.
//
// The console keeps its own cursor model (row and column counted from 1) so
// that the 80-column rule holds whatever the terminal's width: it breaks
// rows itself with "\r\n" and never relies on the terminal's own wrapping.
// Texts reach the terminal as UTF-8, so a continuation byte (0x80 to 0xBF)
// takes no column.  An inactive console (no terminal) sends nothing but
// keeps its model.
#ifndef UNITLEARN_TEXTIO_CONSOLE_H_
#define UNITLEARN_TEXTIO_CONSOLE_H_

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "base/text.h"

namespace unitlearn {

class Console {
 public:
  static constexpr int kColumns = 80;

  // `sink` receives the bytes for the terminal; `rows` is the height of the
  // screen's text window.  An inactive console sends nothing to its sink.
  Console(std::function<void(std::string_view)> sink, bool active, int rows = 25);

  // Text colours from the 16-colour palette, 0 to 15 (15 on 1 is bright
  // white on blue); other values are taken modulo 16.
  void set_colours(int foreground, int background);

  // Fills the screen with the background colour; cursor to row 1, column 1.
  void clear();

  // Puts the cursor at `row`, `column`, each kept within the screen.
  void locate(int row, int column);

  // The text as it stands; an item that does not fit into what is left of
  // the row, written when the cursor is not in column 1, starts on the next
  // row.  A character that would fall beyond column 80 goes to column 1 of
  // the next row; after the 80th character of a row the column reads 81
  // until the next character or line end.  A line end moves to column 1 of
  // the next row (scrolling on the last row).  Each write is a check point
  // (check_break) before anything is sent.
  void write_text(const Text& text, bool line_end);

  // The number form followed by one blank, under the same rules.
  void write_number(float value, bool line_end);

  // Sets the terminal's attributes back (at the end of the program).
  void restore();

  // Bracket a drawing that repaints everything the previous one painted,
  // so that the terminal side may skip drawings it has not yet shown.  The
  // frame listener, if set, hears of both ends (true: begin, false: end).
  void begin_frame() { tell_frame(true); }
  void end_frame() { tell_frame(false); }
  void set_frame_listener(std::function<void(bool begin)> listener) {
    frame_listener_ = std::move(listener);
  }

  bool active() const { return active_; }
  int row() const { return row_; }
  int column() const { return column_; }

 private:
  void put_item(std::string_view item, bool line_end);
  void next_row(std::string& bytes);
  void emit(std::string_view bytes);
  void tell_frame(bool begin) {
    if (active_ && frame_listener_) frame_listener_(begin);
  }

  std::function<void(std::string_view)> sink_;
  std::function<void(bool)> frame_listener_;
  bool active_;
  int rows_;
  int row_ = 1;
  int column_ = 1;
};

}  // namespace unitlearn

#endif  // UNITLEARN_TEXTIO_CONSOLE_H_
