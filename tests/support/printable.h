// Bytes as a test's message shows them.
#ifndef UNITLEARN_TESTS_SUPPORT_PRINTABLE_H_
#define UNITLEARN_TESTS_SUPPORT_PRINTABLE_H_

#include <cstdio>
#include <string>
#include <string_view>

namespace unitlearn::testing {

// Printable ASCII as it is; every other byte, and the backslash, as \xNN,
// so that control bytes, byte 26 and UTF-8 pieces can be told apart.
inline std::string printable(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 32 && c < 127 && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", c);
      out += escape;
    }
  }
  return out;
}

}  // namespace unitlearn::testing

#endif  // UNITLEARN_TESTS_SUPPORT_PRINTABLE_H_
