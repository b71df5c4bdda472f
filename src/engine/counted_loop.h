// Counted loops over 1, 2, ... up to a bound held as a single.
#ifndef UNITLEARN_ENGINE_COUNTED_LOOP_H_
#define UNITLEARN_ENGINE_COUNTED_LOOP_H_

#include <cmath>
#include <limits>

namespace unitlearn {

// Beyond 2^24 a single counter no longer steps by 1; every loop of the
// engine reaches a checked slot that fails long before.
inline constexpr long kExactCountLimit = 16777216;

// The number of passes of "for k = 1 to bound": the bound is taken once,
// k runs over the whole numbers up to it, and no pass runs below 1.
inline long counted_passes(float bound) {
  if (!(bound >= 1)) return 0;
  if (bound >= static_cast<float>(kExactCountLimit)) return kExactCountLimit;
  // Truncation is the floor here (1 <= bound < 2^24), without the
  // rounding sequence the floor takes on processors before SSE4.1.
  return static_cast<long>(bound);
}

// The last slot of a search that counts 1, 2, ... until the counter equals
// `count`.  Only a whole count of 1 or more is ever met; any other count
// is never met, and the search runs on until a slot that does not exist
// fails with 9 (this returns the largest long then).
inline long search_end(float count) {
  if (count >= 1 && count <= static_cast<float>(kExactCountLimit)) {
    // Whole when truncation gives it back (exact in this range).
    const long whole_count = static_cast<long>(count);
    if (static_cast<float>(whole_count) == count) return whole_count;
  }
  return std::numeric_limits<long>::max();
}

}  // namespace unitlearn

#endif  // UNITLEARN_ENGINE_COUNTED_LOOP_H_
