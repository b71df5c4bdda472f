#include "engine/generator.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "base/failure.h"
#include "base/single.h"

namespace unitlearn {
namespace {

constexpr float kExactWhole = 16777216.0f;  // 2^24: singles below it are exact whole numbers

bool whole_single(float value) {
  return value >= -kExactWhole && value <= kExactWhole &&
         static_cast<float>(static_cast<std::int64_t>(value)) == value;
}

// The draw in whole numbers, where every value on the way is one: a whole
// seed, a modulus of at most 2^24 + 1 one more than a power of two (65537
// is), whole bounds.  The remainder, the division by a power of two and the
// floor of a product of whole numbers by one are then exact, as the
// extended arithmetic below makes them, so both give the same singles; the
// integer forms spare the divisions and the floor's rounding-mode switch.
// False (nothing changed) when the draw is not of that kind.
bool draw_in_whole_numbers(LehmerGenerator& generator, float min_units, float max_units) {
  const std::int64_t modulus = generator.modulus;
  const std::uint32_t divisor = static_cast<std::uint32_t>(modulus - 1);
  if (modulus <= 1 || modulus > (std::int64_t{1} << 24) + 1 || (divisor & (divisor - 1)) != 0 ||
      !whole_single(generator.seed) || !whole_single(min_units) || !whole_single(max_units) ||
      // A bound of -0 may give a size of -0.
      std::signbit(min_units)) {
    return false;
  }
  // The floor remainder: never negative, also for a negative seed.
  // (The usual modulus as a constant: a multiply, not a division.)
  const std::int64_t product = 75 * static_cast<std::int64_t>(generator.seed);
  std::int64_t remainder =
      modulus == kGeneratorModulus ? product % kGeneratorModulus : product % modulus;
  if (remainder < 0) remainder += modulus;
  generator.seed = static_cast<float>(remainder);  // at most 2^24: exact
  // The remainder times 2^-shift, both exact singles: an exact product.
  const int shift = std::countr_zero(divisor);
  const float scale = std::bit_cast<float>(static_cast<std::uint32_t>(127 - shift) << 23);
  generator.draw = static_cast<float>(remainder) * scale;
  // A floor division by a power of two: an arithmetic shift.
  const std::int64_t span =
      static_cast<std::int64_t>(max_units) - static_cast<std::int64_t>(min_units) + 1;
  generator.percept_size =
      static_cast<float>(((span * remainder) >> shift) + static_cast<std::int64_t>(min_units));
  return true;
}

}  // namespace

void draw_percept_size(LehmerGenerator& generator, float min_units, float max_units) {
  if (draw_in_whole_numbers(generator, min_units, max_units)) return;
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
