// Reading fields and characters from a file opened for reading.
#ifndef UNITLEARN_TEXTIO_FIELD_READER_H_
#define UNITLEARN_TEXTIO_FIELD_READER_H_

#include "base/check_point.h"
#include "base/failure.h"
#include "base/text.h"
#include "textio/input_file.h"

namespace unitlearn {

// The next field as a number field: the number at its start, rounded to the
// nearest single (6 beyond the single range).  End of file before any
// character other than blanks fails with 62.
float read_number_field(InputFile& file);

// The next field as a text field, plain or quoted.  End of file before any
// character other than blanks fails with 62.
Text read_text_field(InputFile& file);

// The next byte exactly as stored.  End of file fails with 62.  Inline:
// the stream window reads every character of a run through it.
inline unsigned char read_char(InputFile& file) {
  check_break();
  int c = file.next_char();
  if (c == InputFile::kEndOfFile) [[unlikely]] raise_failure(FailureCode::kInputPastEnd);
  return static_cast<unsigned char>(c);
}

}  // namespace unitlearn

#endif  // UNITLEARN_TEXTIO_FIELD_READER_H_
