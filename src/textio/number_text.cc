#include "textio/number_text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "base/failure.h"

namespace unitlearn {

namespace {

// Characters of a number beyond this many are never looked at.
constexpr std::size_t kWindow = 255;

// Significant mantissa digits kept; later ones are dropped, not rounded.
constexpr int kKeptDigits = 18;

constexpr long kMaxExponent = 32767;
// Outside these powers M (18 digits) times 10^n is 0 or infinite anyway.
constexpr long kMinPower = -346;
constexpr long kMaxPower = 314;

int upper(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// The value of `c` as a digit of `base`, or -1.
int digit_value(int c, unsigned base) {
  if (is_digit(c)) {
    int d = c - '0';
    return static_cast<unsigned>(d) < base ? d : -1;
  }
  c = upper(c);
  if (base == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Checks the type mark `c` directly after a number, if it is one.  "#" and
// "!" take any number; "%" and "&" only a number written as a plain whole
// number that fits their integer size.  The caller looks at nothing after
// the number, so the mark is not stepped over.
void check_type_mark(int c, bool plain_whole, double value) {
  switch (c) {
    case '%':
      if (!plain_whole || value < -32768.0 || value > 32767.0) {
        raise_failure(FailureCode::kTypeMismatch);
      }
      return;
    case '&':
      if (!plain_whole || value < -2147483648.0 || value > 2147483647.0) {
        raise_failure(FailureCode::kTypeMismatch);
      }
      return;
    default:
      return;
  }
}

// A type mark directly at `c`: the number takes it too.
bool is_type_mark(int c) { return c == '#' || c == '!' || c == '%' || c == '&'; }

// `text` starts just after the "&", `before` bytes into the whole text.
// `used` (if any) receives the bytes the number takes of the whole text.
double radix_number(std::string_view text, std::size_t before, std::size_t* used) {
  unsigned base = 8;
  std::size_t letter_bytes = 0;
  if (!text.empty()) {
    int letter = upper(static_cast<unsigned char>(text.front()));
    if (letter == 'H') base = 16;
    // Any other character after "&" means octal and stays part of the number.
    if (letter == 'H' || letter == 'O') {
      text.remove_prefix(1);
      letter_bytes = 1;
    }
  }
  text = text.substr(0, kWindow);

  std::size_t i = 0;
  auto at = [&text](std::size_t k) {
    return k < text.size() ? static_cast<unsigned char>(text[k]) : -1;
  };
  bool negative = false;
  if (at(i) == '+' || at(i) == '-') {
    negative = at(i) == '-';
    ++i;
  }
  std::uint32_t pattern = 0;
  for (int d; (d = digit_value(at(i), base)) >= 0; ++i) {
    // A digit that would carry out of 32 bits ends the number.
    if (pattern > (UINT32_MAX - static_cast<std::uint32_t>(d)) / base) break;
    pattern = pattern * base + static_cast<std::uint32_t>(d);
  }
  if (negative) pattern = 0u - pattern;
  double value = (pattern >> 16) == 0 ? static_cast<std::int16_t>(pattern)
                                      : static_cast<std::int32_t>(pattern);
  if (used != nullptr) *used = before + letter_bytes + i + (is_type_mark(at(i)) ? 1 : 0);
  check_type_mark(at(i), true, value);
  return value;
}

// `text` starts where the number begins, `before` bytes into the whole
// text, and holds at most kWindow bytes.  `used` as for radix_number.
double decimal_number(std::string_view text, std::size_t before, std::size_t* used) {
  std::size_t i = 0;
  // The next character that counts; blanks, tabs, CR and LF may stand
  // between any two characters of the number.
  auto next = [&text, &i]() -> int {
    while (i < text.size() &&
           (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) {
      ++i;
    }
    return i < text.size() ? static_cast<unsigned char>(text[i]) : -1;
  };

  bool negative = false;
  if (int c = next(); c == '+' || c == '-') {
    negative = c == '-';
    ++i;
  }

  char kept[kKeptDigits];
  int kept_count = 0;
  long before_point = 0;       // significant digits before the point
  long zeros_after_point = 0;  // zeros from the point to the first significant digit
  bool significant = false;
  bool point = false;
  for (int c = next();; c = next()) {
    if (is_digit(c)) {
      ++i;
      if (!significant && c == '0') {
        if (point) ++zeros_after_point;
        continue;
      }
      significant = true;
      if (kept_count < kKeptDigits) kept[kept_count++] = static_cast<char>(c);
      if (!point) ++before_point;
    } else if (c == '.' && !point) {
      ++i;
      point = true;
    } else {
      break;
    }
  }

  bool exponent_written = false;
  long exponent = 0;
  if (int c = upper(next()); c == 'E' || c == 'D') {
    ++i;
    exponent_written = true;
    bool exponent_negative = false;
    if (int s = next(); s == '+' || s == '-') {
      exponent_negative = s == '-';
      ++i;
    }
    for (int d = next(); is_digit(d); d = next()) {
      ++i;
      exponent = std::min(exponent * 10 + (d - '0'), kMaxExponent);
    }
    if (exponent_negative) exponent = -exponent;
  }
  if (used != nullptr) {
    // Blanks before a type mark belong to the number.
    const std::size_t end = i;
    *used = before + (is_type_mark(next()) ? i + 1 : end);
    i = end;
  }

  double value = 0.0;
  if (significant) {
    long power = before_point - zeros_after_point + exponent - kKeptDigits;
    power = std::clamp(power, kMinPower, kMaxPower);
    // The exact decimal M e n, which strtod rounds correctly to the nearest
    // double; M is padded to its full 18 digits.
    char exact[kKeptDigits + 16];
    std::snprintf(exact, sizeof exact, "%.*s%.*se%ld", kept_count, kept,
                  kKeptDigits - kept_count, "000000000000000000", power);
    double magnitude = std::strtod(exact, nullptr);
    if (std::isinf(magnitude)) raise_failure(FailureCode::kOverflow);
    // Below the double range the value is plain 0, not -0.
    if (magnitude != 0.0) value = negative ? -magnitude : magnitude;
  }

  check_type_mark(next(), !point && !exponent_written, value);
  return value;
}

}  // namespace

double value_of_text(std::string_view text, std::size_t* used) {
  std::size_t start = 0;
  while (start < text.size() &&
         (text[start] == '\t' || text[start] == ' ' || text[start] == '\n')) {
    ++start;
  }
  text.remove_prefix(start);
  if (!text.empty() && text.front() == '&') return radix_number(text.substr(1), start + 1, used);
  return decimal_number(text.substr(0, kWindow), start, used);
}

}  // namespace unitlearn
