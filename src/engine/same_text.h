// Exact text equality for the lexicon scans.
#ifndef UNITLEARN_ENGINE_SAME_TEXT_H_
#define UNITLEARN_ENGINE_SAME_TEXT_H_

#include <cstring>
#include <string_view>

namespace unitlearn {

// Same length and same bytes.  The length and the first byte settle most
// comparisons of a scan without a call.
inline bool same_text(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         (a.empty() || (a[0] == b[0] && std::memcmp(a.data(), b.data(), a.size()) == 0));
}

}  // namespace unitlearn

#endif  // UNITLEARN_ENGINE_SAME_TEXT_H_
