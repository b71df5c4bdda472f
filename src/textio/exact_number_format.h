// The number form from the single's whole decimal expansion, held in a
// big integer: slow (vectors and strings for every number), but plainly
// correct.  It is what format_number_into falls back on outside the range
// its 128-bit arithmetic covers, and the reference its tests compare it
// against over whole ranges of singles.
#ifndef UNITLEARN_TEXTIO_EXACT_NUMBER_FORMAT_H_
#define UNITLEARN_TEXTIO_EXACT_NUMBER_FORMAT_H_

#include "base/text.h"

namespace unitlearn {

// The same bytes as format_number(value), for every single.
Text format_number_exact(float value);

}  // namespace unitlearn

#endif  // UNITLEARN_TEXTIO_EXACT_NUMBER_FORMAT_H_
