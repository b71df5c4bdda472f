// Fuzz builds only: std::source_location for a compiler and standard library
// that do not provide it together (clang 14 with libstdc++ 12, which lacks
// __builtin_source_location).  Injected ahead of every source with -include.
// A call site gets the same file name and line as with the library's own
// type, so failure locations keep the values of the normal build.
#ifndef UNITLEARN_FUZZ_SOURCE_LOCATION_STAND_IN_H_
#define UNITLEARN_FUZZ_SOURCE_LOCATION_STAND_IN_H_

#if defined(__cplusplus) && !__has_builtin(__builtin_source_location)

// Included first: it defines nothing here, and including it again later
// does nothing either.
#include <source_location>

namespace std {

struct source_location {
  // constexpr where the library's is consteval: clang 14 refuses a consteval
  // call in a default argument.  The defaults are taken where current() is
  // called, or, when that call is itself a default argument, at the call
  // that uses it.
  static constexpr source_location current(const char* file = __builtin_FILE(),
                                           const char* function = __builtin_FUNCTION(),
                                           unsigned line = __builtin_LINE(),
                                           unsigned column = __builtin_COLUMN()) noexcept {
    source_location where;
    where.file_ = file;
    where.function_ = function;
    where.line_ = line;
    where.column_ = column;
    return where;
  }

  constexpr source_location() noexcept = default;
  constexpr unsigned line() const noexcept { return line_; }
  constexpr unsigned column() const noexcept { return column_; }
  constexpr const char* file_name() const noexcept { return file_; }
  constexpr const char* function_name() const noexcept { return function_; }

 private:
  const char* file_ = "";
  const char* function_ = "";
  unsigned line_ = 0;
  unsigned column_ = 0;
};

}  // namespace std

#endif

#endif  // UNITLEARN_FUZZ_SOURCE_LOCATION_STAND_IN_H_
