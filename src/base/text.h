// Texts: byte strings, copied on assignment, compared byte by byte as
// unsigned values, case-sensitive.  One text holds at most 32,767 bytes.
#ifndef UNITLEARN_BASE_TEXT_H_
#define UNITLEARN_BASE_TEXT_H_

#include <cstddef>
#include <source_location>
#include <string>

#include "base/failure.h"

namespace unitlearn {

// std::string compares as unsigned bytes (char_traits<char>::compare uses
// memcmp semantics), so a proper prefix sorts first.
using Text = std::string;

inline constexpr std::size_t kMaxTextLength = 32767;

// Appends b to a in place; a result longer than 32,767 bytes fails with 5.
inline void append(Text& a, const Text& b,
                   const std::source_location& where = std::source_location::current()) {
  if (a.size() + b.size() > kMaxTextLength) [[unlikely]] {
    raise_failure(FailureCode::kIllegalCall, where);
  }
  a += b;
}

inline void append(Text& a, char c,
                   const std::source_location& where = std::source_location::current()) {
  if (a.size() + 1 > kMaxTextLength) [[unlikely]] {
    raise_failure(FailureCode::kIllegalCall, where);
  }
  a += c;
}

// The first `count` characters (all of them when shorter); a negative count fails with 5.
inline Text left(const Text& s, long count,
                 const std::source_location& where = std::source_location::current()) {
  if (count < 0) [[unlikely]] raise_failure(FailureCode::kIllegalCall, where);
  return s.substr(0, static_cast<std::size_t>(count));
}

// The last `count` characters (all of them when shorter); a negative count fails with 5.
inline Text right(const Text& s, long count,
                  const std::source_location& where = std::source_location::current()) {
  if (count < 0) [[unlikely]] raise_failure(FailureCode::kIllegalCall, where);
  std::size_t n = static_cast<std::size_t>(count);
  return n >= s.size() ? s : s.substr(s.size() - n);
}

}  // namespace unitlearn

#endif  // UNITLEARN_BASE_TEXT_H_
