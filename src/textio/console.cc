/*
 * Turns text, numbers, colours and cursor moves into ANSI sequences while tracking row and column
 * itself. Both writes go through put_item, which gathers an item and its row breaks into one
 * string. All output leaves through emit, the one place that silences an inactive console, so the
 * cursor fields move the same way whether or not bytes are sent.
 */
#include "textio/console.h"

#include <algorithm>
#include <utility>

#include "base/check_point.h"
#include "textio/number_format.h"

namespace unitlearn {

namespace {

// The palette numbers blue as 1 and red as 4; ANSI the other way round.
int ansi_colour(int palette) {
  const int c = palette & 7;
  // Bits 0 and 2 change places and bit 1 stays: 1 becomes 4, and 6 becomes 3.
  return (c & 2) | ((c & 1) << 2) | ((c & 4) >> 2);
}

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

std::size_t character_count(std::string_view bytes) {
  return static_cast<std::size_t>(std::count_if(bytes.begin(), bytes.end(), [](char c) {
    return !is_continuation(static_cast<unsigned char>(c));
  }));
}

}  // namespace

Console::Console(std::function<void(std::string_view)> sink, bool active, int rows)
    : sink_(std::move(sink)), active_(active), rows_(std::max(rows, 1)) {}

void Console::set_colours(int foreground, int background) {
  foreground &= 15;
  background &= 15;
  // Palette entries 8 to 15 use the bright ranges, so 15 on 1 gives "97;44".
  const int fg = (foreground < 8 ? 30 : 90) + ansi_colour(foreground);
  const int bg = (background < 8 ? 40 : 100) + ansi_colour(background);
  emit("\x1b[" + std::to_string(fg) + ';' + std::to_string(bg) + 'm');
}

void Console::clear() {
  // Erasing uses the current background colour on ANSI terminals.
  emit("\x1b[2J\x1b[H");
  row_ = 1;
  column_ = 1;
}

void Console::locate(int row, int column) {
  row_ = std::clamp(row, 1, rows_);
  column_ = std::clamp(column, 1, kColumns);
  emit("\x1b[" + std::to_string(row_) + ';' + std::to_string(column_) + 'H');
}

void Console::write_text(const Text& text, bool line_end) {
  check_break();
  put_item(text, line_end);
}

void Console::write_number(float value, bool line_end) {
  check_break();
  put_item(format_number(value) + ' ', line_end);
}

void Console::restore() { emit("\x1b[0m"); }

void Console::put_item(std::string_view item, bool line_end) {
  std::string bytes;
  bytes.reserve(item.size() + 8);
  // After a full row column_ is 81 and the room 0, so an item with at least one character starts
  // on the next row.
  const std::size_t room = static_cast<std::size_t>(kColumns - (column_ - 1));
  if (column_ > 1 && character_count(item) > room) next_row(bytes);
  for (char c : item) {
    if (!is_continuation(static_cast<unsigned char>(c))) {
      // Breaking only when another character arrives means that 80 characters and a line end move
      // down one row, not two.
      if (column_ > kColumns) next_row(bytes);
      ++column_;
    }
    bytes += c;
  }
  if (line_end) next_row(bytes);
  emit(bytes);
}

void Console::next_row(std::string& bytes) {
  // On the last row the line feed scrolls the terminal; the row stays.
  bytes += "\r\n";
  if (row_ < rows_) ++row_;
  column_ = 1;
}

void Console::emit(std::string_view bytes) {
  if (active_ && !bytes.empty()) sink_(bytes);
}

}  // namespace unitlearn
