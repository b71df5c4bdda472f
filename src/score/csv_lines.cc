/*
 * Writes columns of values as CSV text, row by row, appending every cell to one string. The kind
 * of a column picks the writer for its cells. Floats take their digits and exponent from the
 * standard library, and the decimal point is then placed here, because the choice between fixed
 * and exponent form follows the interpreter's rule.
 */
#include "score/csv_lines.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace unitlearn {

void append_float_repr(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "nan";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
    return;
  }
  // The shortest round-trip digits, in exponent form: d[.ddd]e±XX.
  char buffer[64];
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  if (error != std::errc()) throw std::system_error(std::make_error_code(error), "to_chars");
  const char* at = buffer;
  // The sign goes out first, so the layout below deals with the magnitude only; negative zero
  // becomes "-" followed by "0.0".
  if (*at == '-') out += *at++;
  char digits[32];
  int count = 0;
  while (*at != 'e') {
    if (*at != '.') digits[count++] = *at;
    ++at;
  }
  int exponent = 0;
  // from_chars accepts a minus sign but not a plus, so a plus is stepped over.
  std::from_chars(at[1] == '+' ? at + 2 : at + 1, end, exponent);
  // The interpreter's rule: with the point after `point` digits, the fixed
  // form when -4 < point <= 16.
  const int point = exponent + 1;
  // 0.0001 has exponent -4 and point -3, so it is fixed: "0.", three zeros, "1". 0.00001 has point
  // -4 and becomes "1e-05". At the other end 1e15 has point 16 and is fixed, while 1e16 has 17 and
  // is not.
  if (point > -4 && point <= 16) {
    if (point <= 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-point), '0');
      out.append(digits, static_cast<std::size_t>(count));
    } else if (point >= count) {
      out.append(digits, static_cast<std::size_t>(count));
      // 1500 has digits "15" and point 4, so two zeros are added, then ".0" to keep it a float.
      out.append(static_cast<std::size_t>(point - count), '0');
      out += ".0";
    } else {
      out.append(digits, static_cast<std::size_t>(point));
      out += '.';
      out.append(digits + point, static_cast<std::size_t>(count - point));
    }
    return;
  }
  out += digits[0];
  if (count > 1) {
    out += '.';
    out.append(digits + 1, static_cast<std::size_t>(count - 1));
  }
  out += exponent < 0 ? "e-" : "e+";
  const int magnitude = exponent < 0 ? -exponent : exponent;
  // The exponent has at least two digits, so 5 is written "05" and 100 stays as it is.
  if (magnitude < 10) out += '0';
  out += std::to_string(magnitude);
}

void append_csv_text(std::string& out, std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += text;
    return;
  }
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

namespace {

void append_int(std::string& out, std::int64_t value) {
  char buffer[24];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)error;  // 24 characters hold every int64
  out.append(buffer, end);
}

void append_cell(std::string& out, const CsvColumn& c, std::size_t row) {
  switch (c.kind) {
    case CsvColumn::Kind::kInt:
      // A null `missing` means that no row is missing.
      if (!(c.missing && c.missing[row])) append_int(out, c.ints[row]);
      break;
    case CsvColumn::Kind::kFloat:
      // NaN is caught here because append_float_repr would write "nan"; infinities are written
      // out.
      if (!std::isnan(c.floats[row])) append_float_repr(out, c.floats[row]);
      break;
    case CsvColumn::Kind::kBool:
      out += c.flags[row] ? "True" : "False";
      break;
    case CsvColumn::Kind::kText:
      append_csv_text(out, c.texts[row]);
      break;
  }
}

}  // namespace

std::string csv_lines(const std::vector<CsvColumn>& columns, std::size_t rows) {
  std::string out;
  if (columns.empty() || rows == 0) return out;
  // A guess of eight bytes a cell to spare regrowth; longer cells still fit, as the string grows.
  out.reserve(rows * columns.size() * 8);
  for (std::size_t row = 0; row < rows; ++row) {
    for (std::size_t k = 0; k < columns.size(); ++k) {
      if (k) out += ',';
      append_cell(out, columns[k], row);
    }
    out += '\n';
  }
  return out;
}

}  // namespace unitlearn
