// Single-precision arithmetic as the system defines it.
//
// Every quantity of a run is an IEEE single.  Expressions are evaluated in
// extended precision (long double) and rounded only when stored; these
// helpers do the storing and the checks that go with it.
#ifndef UNITLEARN_BASE_SINGLE_H_
#define UNITLEARN_BASE_SINGLE_H_

#include <cmath>
#include <source_location>

#include "base/failure.h"

namespace unitlearn {

// Rounds an extended value to the nearest single (ties to even).  A result
// beyond the single range, or no valid result at all, fails with 6.
inline float store(long double value,
                   const std::source_location& where = std::source_location::current()) {
  float result = static_cast<float>(value);
  if (!std::isfinite(result)) [[unlikely]] raise_failure(FailureCode::kOverflow, where);
  return result;
}

// a + b stored as a single, added in singles: one rounded single addition
// gives the single that the extended sum rounds to.  A sum beyond the
// single range fails with 6.
inline float sum(float a, float b,
                 const std::source_location& where = std::source_location::current()) {
  float result = a + b;
  if (!std::isfinite(result)) [[unlikely]] raise_failure(FailureCode::kOverflow, where);
  return result;
}

// The quotient a / b stored as a single.  A nonzero number divided by zero
// fails with 11; zero divided by zero with 6.
inline float quotient(long double a, long double b,
                      const std::source_location& where = std::source_location::current()) {
  if (b == 0) [[unlikely]] {
    raise_failure(a == 0 ? FailureCode::kOverflow : FailureCode::kDivisionByZero, where);
  }
  return store(a / b, where);
}

// A value taken as a whole number (a slot, a position, a count): rounded to
// the nearest whole number, halves to the even one; outside -32,768 to
// 32,767 fails with 6.
inline int whole(long double value,
                 const std::source_location& where = std::source_location::current()) {
  // A whole value in range, the usual case, needs no rounding: it converts
  // exactly to double and back.
  if (value >= -32768.0L && value <= 32767.0L) {
    int exact = static_cast<int>(static_cast<double>(value));
    if (static_cast<long double>(exact) == value) return exact;
  }
  // The default rounding mode rounds halves to even.
  long double rounded = std::nearbyint(value);
  if (!(rounded >= -32768.0L && rounded <= 32767.0L)) [[unlikely]] {
    raise_failure(FailureCode::kOverflow, where);
  }
  return static_cast<int>(rounded);
}

inline int whole(double value,
                 const std::source_location& where = std::source_location::current()) {
  return whole(static_cast<long double>(value), where);
}

// whole() of a single, without extended arithmetic when the single is
// already a whole number in range.
inline int whole(float value,
                 const std::source_location& where = std::source_location::current()) {
  if (value >= -32768.0f && value <= 32767.0f) {
    int exact = static_cast<int>(value);
    if (static_cast<float>(exact) == value) return exact;
  }
  return whole(static_cast<long double>(value), where);
}

}  // namespace unitlearn

#endif  // UNITLEARN_BASE_SINGLE_H_
