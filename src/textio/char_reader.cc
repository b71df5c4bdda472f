// Character reads: bytes delivered exactly as stored.
#include "base/check_point.h"
#include "base/failure.h"
#include "textio/field_reader.h"

namespace unitlearn {

unsigned char read_char(InputFile& file) {
  check_break();
  int c = file.next_char();
  if (c == InputFile::kEndOfFile) raise_failure(FailureCode::kInputPastEnd);
  return static_cast<unsigned char>(c);
}

}  // namespace unitlearn
