// Turning text into numbers: the one conversion behind value-of-text and
// number fields.
#ifndef UNITLEARN_TEXTIO_NUMBER_TEXT_H_
#define UNITLEARN_TEXTIO_NUMBER_TEXT_H_

#include <cstddef>
#include <string_view>

namespace unitlearn {

// The number at the start of `text` (after tabs, blanks and line feeds):
// a radix form (&H, &O, &) or a decimal form with blanks, tabs, carriage
// returns and line feeds ignored inside.  Characters after the number are
// ignored; no number gives 0.  A decimal value that rounds to infinity as a
// double fails with 6; a type mark "%" or "&" that the value contradicts
// fails with 13.  At most 255 characters of the number are examined.
// `used`, if given, receives the bytes of `text` the number takes (what is
// before it, the number and a type mark after it), set before any failure.
double value_of_text(std::string_view text, std::size_t* used = nullptr);

}  // namespace unitlearn

#endif  // UNITLEARN_TEXTIO_NUMBER_TEXT_H_
