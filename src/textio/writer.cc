#include "textio/writer.h"

#include <cstddef>
#include <string_view>

#include "base/check_point.h"
#include "textio/number_format.h"

namespace unitlearn {

void write_number(OutputFile& file, float value, bool line_end) {
  check_break();
  // The whole written number goes to the buffer in one copy, formed there
  // when it has room.
  if (line_end) {
    if (char* out = file.room(kMaxNumberLineLength)) [[likely]] {
      file.commit(format_number_line_into(value, out));
      return;
    }
    char bytes[kMaxNumberLineLength];
    file.put(std::string_view(bytes, format_number_line_into(value, bytes)));
    return;
  }
  char bytes[kMaxNumberFormLength + 1];
  std::size_t length = format_number_into(value, bytes);
  bytes[length++] = ' ';
  file.put(std::string_view(bytes, length));
}

void write_text(OutputFile& file, const Text& text, bool line_end) {
  check_break();
  file.put(text);
  if (line_end) file.put("\r\n");
}

}  // namespace unitlearn
