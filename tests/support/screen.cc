/*
 * Runs bytes through a state machine that turns text, control bytes and escape sequences into a
 * grid of cells. Finished glyphs go to put_glyph, which wraps and scrolls; finished control
 * sequences go to execute_csi, which clears, places the cursor or changes the current attributes.
 * The state, the partial glyph and the collected parameters are members, so a sequence may span
 * two calls of feed. Inside, row_ and column_ count from 0; the public calls count from 1.
 */
#include "support/screen.h"

#include <algorithm>
#include <cstdlib>

namespace unitlearn::testing {

namespace {

constexpr char kEscape = '\x1b';
constexpr const char* kReplacement = "\xef\xbf\xbd";  // U+FFFD

}  // namespace

Screen::Screen(int rows, int columns)
    : rows_(rows),
      columns_(columns),
      cells_(static_cast<std::size_t>(rows), std::vector<Cell>(static_cast<std::size_t>(columns))) {}

void Screen::feed(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    const char c = bytes[at];
    const auto b = static_cast<unsigned char>(c);
    switch (state_) {
      case State::kUtf8:
        // Continuation bytes have the form 10xxxxxx. After the lead byte E2 two are missing, and
        // the glyph is put when the second arrives.
        if ((b & 0xC0) == 0x80) {
          utf8_glyph_ += c;
          if (--utf8_missing_ == 0) {
            put_glyph(utf8_glyph_);
            state_ = State::kGround;
          }
          continue;
        }
        // A sequence cut short shows as one replacement cell; the byte
        // that cut it is read afresh.
        put_glyph(kReplacement);
        state_ = State::kGround;
        // The loop's ++at then lands on the same byte again, now in kGround, so an ESC that cut
        // the sequence still takes effect. At index 0 the unsigned value wraps around and comes
        // back to 0.
        --at;
        continue;

      case State::kEscape:
        if (c == '[') {
          csi_parameters_.clear();
          state_ = State::kCsi;
        } else if (c == ']') {
          state_ = State::kString;
        } else if (b < 0x20 || b > 0x2F) {
          // Two-byte sequences end here; intermediates (ESC ( B ...) wait
          // for their final byte.
          state_ = State::kGround;
        }
        continue;

      case State::kString:
        // Operating system commands end with BEL or ESC.
        if (c == '\a') state_ = State::kGround;
        // For a string closed by ESC and a backslash, kEscape takes the backslash as the end of a
        // two-byte sequence, so it is not shown.
        if (c == kEscape) state_ = State::kEscape;
        continue;

      case State::kCsi:
        // Bytes 0x40 to 0x7E end the sequence. Control bytes other than ESC are dropped without
        // ending it.
        if (b >= 0x40 && b <= 0x7E) {
          execute_csi(c);
          state_ = State::kGround;
        } else if (c == kEscape) {
          state_ = State::kEscape;
        } else if (b >= 0x20) {
          csi_parameters_ += c;
        }
        continue;

      case State::kGround:
        break;
    }

    if (c == kEscape) {
      state_ = State::kEscape;
    } else if (c == '\r') {
      column_ = 0;
      wrap_pending_ = false;
    } else if (c == '\n' || c == '\v' || c == '\f') {
      line_feed();
      wrap_pending_ = false;
    } else if (c == '\b') {
      if (column_ > 0) --column_;
      wrap_pending_ = false;
    } else if (c == '\t') {
      // Tab stops lie every 8 columns: from column_ 3 the cursor goes to 8. Near the right edge it
      // stops on the last column and does not wrap.
      column_ = std::min(columns_ - 1, (column_ / 8 + 1) * 8);
      wrap_pending_ = false;
    } else if (b >= 0x20 && b < 0x7F) {
      put_glyph(std::string(1, c));
    } else if (b >= 0xC2 && b <= 0xF4) {
      utf8_glyph_.assign(1, c);
      // A lead byte from 0xF0 needs three more bytes, from 0xE0 two, from 0xC2 one.
      utf8_missing_ = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
      state_ = State::kUtf8;
    } else if (b >= 0x80) {
      put_glyph(kReplacement);
    }
    // Other control bytes (BEL, NUL, DEL ...) show nothing.
  }
}

std::string Screen::row_text(int row, bool trim) const {
  std::string text;
  for (const Cell& cell : cells_.at(static_cast<std::size_t>(row - 1))) text += cell.glyph;
  // On a blank row find_last_not_of returns npos, and npos + 1 is 0, so the whole text goes.
  if (trim) text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

const Cell& Screen::cell(int row, int column) const {
  // Row or column 0 becomes a huge index after the cast, so at() throws std::out_of_range for it
  // as for one past the end.
  return cells_.at(static_cast<std::size_t>(row - 1)).at(static_cast<std::size_t>(column - 1));
}

std::string Screen::dump() const {
  std::string text;
  for (int row = 1; row <= rows_; ++row) {
    if (row < 10) text += ' ';
    text += std::to_string(row);
    text += '|';
    text += row_text(row);
    text += '\n';
  }
  return text;
}

void Screen::put_glyph(const std::string& glyph) {
  // The wrap put off by the previous glyph happens before this one is stored: with 80 columns, the
  // 81st glyph goes to the first column of the next row, scrolling if that was the bottom one.
  if (wrap_pending_) {
    column_ = 0;
    line_feed();
    wrap_pending_ = false;
  }
  Cell& cell = cells_[static_cast<std::size_t>(row_)][static_cast<std::size_t>(column_)];
  cell.glyph = glyph;
  cell.attributes = current_;
  if (column_ == columns_ - 1) {
    wrap_pending_ = true;
  } else {
    ++column_;
  }
}

Cell Screen::blank() const {
  // Erased cells take the current colours, as on terminals that erase with
  // the background colour.
  Cell cell;
  cell.attributes.foreground = current_.foreground;
  cell.attributes.background = current_.background;
  return cell;
}

void Screen::line_feed() {
  if (row_ < rows_ - 1) {
    ++row_;
    return;
  }
  // On the bottom row the cursor stays and the rows move up by one. The top row is lost, and the
  // last one, moved from, must be filled again.
  std::move(cells_.begin() + 1, cells_.end(), cells_.begin());
  cells_.back().assign(static_cast<std::size_t>(columns_), blank());
}

// Empty pieces become `missing`, so "1;;3" gives 1, missing, 3. Even empty parameters give one
// number, which lets callers read element 0 unchecked.
std::vector<int> Screen::csi_numbers(int missing) const {
  std::vector<int> numbers;
  std::size_t at = 0;
  while (true) {
    std::size_t end = csi_parameters_.find(';', at);
    std::string piece = csi_parameters_.substr(at, end == std::string::npos ? end : end - at);
    numbers.push_back(piece.empty() ? missing : std::atoi(piece.c_str()));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return numbers;
}

void Screen::execute_csi(char final_byte) {
  // Private (ESC[?...) and intermediate-carrying sequences set modes that
  // the screen does not model.
  if (!csi_parameters_.empty() && (csi_parameters_[0] < '0' || csi_parameters_[0] > ';')) return;
  if (csi_parameters_.find_first_of(" !\"#$%&'()*+,-./") != std::string::npos) return;
  switch (final_byte) {
    case 'm':
      select_graphic_rendition();
      break;
    case 'J':
      // Only parameter 2 clears; the cursor stays where it is.
      if (csi_numbers(0)[0] == 2) {
        for (auto& row : cells_) row.assign(static_cast<std::size_t>(columns_), blank());
      }
      break;
    case 'H':
    case 'f': {
      std::vector<int> numbers = csi_numbers(1);
      // A lone row number gets column 1, and numbers past the second are cut off. Clamping then
      // turns 0 into 1 and 99;999 into the last row and column.
      numbers.resize(2, 1);
      row_ = std::clamp(numbers[0], 1, rows_) - 1;
      column_ = std::clamp(numbers[1], 1, columns_) - 1;
      wrap_pending_ = false;
      break;
    }
    default:
      break;
  }
}

// Codes apply from left to right, and an empty list counts as 0, a full reset. The arguments after
// 38 or 48 are stepped over, so the 1 in 38;5;1 does not set bold.
void Screen::select_graphic_rendition() {
  std::vector<int> numbers = csi_numbers(0);
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const int n = numbers[i];
    if (n == 0) {
      current_ = Attributes{};
    } else if (n == 1) {
      current_.bold = true;
    } else if (n == 22) {
      current_.bold = false;
    } else if ((n >= 30 && n <= 37) || (n >= 90 && n <= 97) || n == 39) {
      current_.foreground = n;
    } else if ((n >= 40 && n <= 47) || (n >= 100 && n <= 107) || n == 49) {
      current_.background = n;
    } else if ((n == 38 || n == 48) && i + 1 < numbers.size()) {
      // Indexed and direct colours are outside the 16-colour palette: skip
      // their arguments.
      i += numbers[i + 1] == 5 ? 2 : numbers[i + 1] == 2 ? 4 : 1;
    }
  }
}

}  // namespace unitlearn::testing
