// The number form: the text of a single in results and on the console.
#ifndef UNITLEARN_TEXTIO_NUMBER_FORMAT_H_
#define UNITLEARN_TEXTIO_NUMBER_FORMAT_H_

#include "base/text.h"

namespace unitlearn {

// The sign character (blank, or "-" for negative values) followed by at
// most 7 significant digits in fixed or exponent form, from the single's
// exact decimal value.  No trailing blank.
Text format_number(float value);

}  // namespace unitlearn

#endif  // UNITLEARN_TEXTIO_NUMBER_FORMAT_H_
