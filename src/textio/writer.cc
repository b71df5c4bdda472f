#include "textio/writer.h"

#include <cstddef>
#include <string_view>

#include "base/check_point.h"
#include "textio/number_format.h"

namespace unitlearn {

void write_number(OutputFile& file, float value, bool line_end) {
  check_break();
  // The whole written number goes to the buffer in one copy.
  char bytes[kMaxNumberFormLength + 3];
  std::size_t length = format_number_into(value, bytes);
  bytes[length++] = ' ';
  if (line_end) {
    bytes[length++] = '\r';
    bytes[length++] = '\n';
  }
  file.put(std::string_view(bytes, length));
}

void write_text(OutputFile& file, const Text& text, bool line_end) {
  check_break();
  file.put(text);
  if (line_end) file.put("\r\n");
}

}  // namespace unitlearn
