// Counted loops over 1, 2, ... up to a bound held as a single.
#ifndef UNITLEARN_ENGINE_COUNTED_LOOP_H_
#define UNITLEARN_ENGINE_COUNTED_LOOP_H_

#include <cmath>

namespace unitlearn {

// Beyond 2^24 a single counter no longer steps by 1; every loop of the
// engine reaches a checked slot that fails long before.
inline constexpr long kExactCountLimit = 16777216;

// The number of passes of "for k = 1 to bound": the bound is taken once,
// k runs over the whole numbers up to it, and no pass runs below 1.
inline long counted_passes(float bound) {
  if (!(bound >= 1)) return 0;
  if (bound >= static_cast<float>(kExactCountLimit)) return kExactCountLimit;
  return static_cast<long>(std::floor(bound));
}

}  // namespace unitlearn

#endif  // UNITLEARN_ENGINE_COUNTED_LOOP_H_
