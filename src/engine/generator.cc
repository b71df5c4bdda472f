#include "engine/generator.h"

#include <cmath>

#include "base/failure.h"
#include "base/single.h"

namespace unitlearn {

void draw_percept_size(LehmerGenerator& generator, float min_units, float max_units) {
  // A single times 75 needs at most 31 significant bits: exact in double.
  double product = 75.0 * static_cast<double>(generator.seed);
  double modulus = static_cast<double>(generator.modulus);
  if (modulus == 0) [[unlikely]] {
    raise_failure(product == 0 ? FailureCode::kOverflow : FailureCode::kDivisionByZero);
  }
  // The floor remainder: never negative, also for a negative seed.
  double multiple = modulus * std::floor(product / modulus);
  generator.seed = store(product - multiple);
  generator.draw =
      quotient(generator.seed, static_cast<std::int32_t>(generator.modulus - 1));
  // Unrounded until the floor: a size near a whole number must not be
  // pushed across it by an intermediate rounding.
  long double span = static_cast<long double>(max_units) - min_units + 1;
  generator.percept_size = store(std::floor(span * generator.draw) + min_units);
}

}  // namespace unitlearn
