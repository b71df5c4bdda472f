#include "textio/writer.h"

#include "base/check_point.h"
#include "textio/number_format.h"

namespace unitlearn {

void write_number(OutputFile& file, float value, bool line_end) {
  check_break();
  file.put(format_number(value));
  file.put(' ');
  if (line_end) file.put("\r\n");
}

void write_text(OutputFile& file, const Text& text, bool line_end) {
  check_break();
  file.put(text);
  if (line_end) file.put("\r\n");
}

}  // namespace unitlearn
