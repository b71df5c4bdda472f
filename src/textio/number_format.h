// The number form: the text of a single in results and on the console.
//
// The sign character (blank, or "-" for negative values) followed by at
// most 7 significant digits in fixed form (" 2.5", " .05", " 1234568") or
// exponent form (" 1.234568E+07", " 1E-08"), from the single's exact
// decimal value: rounded to 16 significant digits, then to 7 by the eighth
// digit alone, halves away from zero; trailing zeros dropped.  Zero of
// either sign is " 0".  No trailing blank.
#ifndef UNITLEARN_TEXTIO_NUMBER_FORMAT_H_
#define UNITLEARN_TEXTIO_NUMBER_FORMAT_H_

#include <cstddef>
#include <cstdint>

#include "base/text.h"

namespace unitlearn {

// The longest number form: sign, 7 digits, point, "E", sign, 2 digits.
inline constexpr std::size_t kMaxNumberFormLength = 13;

// Writes the number form of `value` to out[0 .. n) and returns n (at most
// kMaxNumberFormLength); nothing is written beyond.  Allocates nothing
// for magnitudes from 2^-49 (about 1.8E-15) up to 2^63 (about 9.2E+18),
// and zero; other singles take a slower path that allocates.
// REQUIRES: `out` has room for kMaxNumberFormLength bytes.
std::size_t format_number_into(float value, char* out);

// The longest line write_number writes: the form, a blank, CR LF.
inline constexpr std::size_t kMaxNumberLineLength = kMaxNumberFormLength + 3;

// Writes the form of `value`, a blank and CR LF to out[0 .. n) and returns
// n (at most kMaxNumberLineLength), as format_number_into would with the
// three bytes after it; out[n .. kMaxNumberLineLength) may be written too.
// The way to form a line straight into an output buffer.
// REQUIRES: `out` has room for kMaxNumberLineLength bytes.
std::size_t format_number_line_into(float value, char* out);

// A number's line and the bytes after it in its block (of no meaning).
struct NumberLine {
  char bytes[kMaxNumberLineLength];
};

// format_number_line_into for each of values[0 .. count): the line of
// values[i] into lines[i], its length into sizes[i].  Formed apart from
// where they go, the forms of many values overlap in the processor.
void format_number_lines(const float* values, std::size_t count, NumberLine* lines,
                         std::uint8_t* sizes);

// The number form as a text.
Text format_number(float value);

}  // namespace unitlearn

#endif  // UNITLEARN_TEXTIO_NUMBER_FORMAT_H_
