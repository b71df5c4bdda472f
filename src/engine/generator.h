// The Lehmer generator (multiplier 75, modulus 65537) and the percept size.
#ifndef UNITLEARN_ENGINE_GENERATOR_H_
#define UNITLEARN_ENGINE_GENERATOR_H_

#include <cstdint>

namespace unitlearn {

struct LehmerGenerator {
  float seed = 0;
  std::int32_t modulus = 0;  // set to 65537 by the run's start sequence
  float draw = 0;
  float percept_size = 0;
};

inline constexpr std::int32_t kGeneratorModulus = 65537;

// One draw: replaces `seed`, sets `draw` and `percept_size` from
// `min_units` and `max_units`.
void draw_percept_size(LehmerGenerator& generator, float min_units, float max_units);

}  // namespace unitlearn

#endif  // UNITLEARN_ENGINE_GENERATOR_H_
