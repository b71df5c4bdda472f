/*
 * Checks draw_percept_size, which advances a generator's seed in place and derives a draw and a
 * percept size from it. The first tests compare it with fixed numbers: a chain of ten draws,
 * single draws from special seeds, the whole cycle, and odd bounds. The last test sweeps seeds,
 * moduli and bounds, and compares each result with plain_draw, a direct statement of the formula.
 * Because the new seed feeds the next call, a test that needs a known start builds a new
 * generator.
 */
#include "engine/generator.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace unitlearn {
namespace {

LehmerGenerator generator_from(float seed) {
  LehmerGenerator generator;
  generator.seed = seed;
  generator.modulus = kGeneratorModulus;
  return generator;
}

// State expected after one call. With modulus 65537 the draw is seed / 65536, a power of two, so
// the literals are exact and can be compared with EXPECT_EQ rather than a tolerance.
struct Draw {
  float seed;
  float draw;
  float percept_size;
};

TEST(GeneratorTest, TenDrawsFromSeedOne) {
  const std::vector<Draw> expected = {
      {75, 0.0011444091796875f, 1},     {5625, 0.0858306884765625f, 1},
      {28653, 0.4372100830078125f, 2},  {51791, 0.7902679443359375f, 3},
      {17642, 0.269195556640625f, 1},   {12410, 0.189361572265625f, 1},
      {13232, 0.201904296875f, 1},      {9345, 0.1425933837890625f, 1},
      {45505, 0.6943511962890625f, 3},  {4951, 0.0755462646484375f, 1},
  };
  LehmerGenerator generator = generator_from(1);
  for (std::size_t step = 0; step < expected.size(); ++step) {
    SCOPED_TRACE(step + 1);
    draw_percept_size(generator, 1, 3);
    EXPECT_EQ(generator.seed, expected[step].seed);
    EXPECT_EQ(generator.draw, expected[step].draw);
    EXPECT_EQ(generator.percept_size, expected[step].percept_size);
  }
}

// Seed 20098 gives 75 * 20098 = 1507350, one short of 23 * 65537, so the remainder is 65536 and
// the draw is 1; the size is then floor(3 * 1) + 1 = 4. Seed -1 gives -75, which the floored
// remainder lifts to 65462.
TEST(GeneratorTest, FirstDrawFromOtherSeeds) {
  struct Case {
    float start;
    Draw first;
  } cases[] = {
      {0, {0, 0, 1}},
      {20098, {65536, 1, 4}},  // draw exactly 1: one more than max_units
      {65536, {65462, 0.998870849609375f, 3}},
      {65537, {0, 0, 1}},
      {-1, {65462, 0.998870849609375f, 3}},
      {0.5f, {37.5f, 0.00057220458984375f, 1}},
      {100000, {28782, 0.439178466796875f, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    LehmerGenerator generator = generator_from(c.start);
    draw_percept_size(generator, 1, 3);
    EXPECT_EQ(generator.seed, c.first.seed);
    EXPECT_EQ(generator.draw, c.first.draw);
    EXPECT_EQ(generator.percept_size, c.first.percept_size);
  }
}

TEST(GeneratorTest, FullPeriodFromSeedOne) {
  LehmerGenerator generator = generator_from(1);
  std::vector<bool> seen(65537, false);
  for (int i = 0; i < 65536; ++i) {
    draw_percept_size(generator, 1, 3);
    int state = static_cast<int>(generator.seed);
    // The cast to int truncates, so this comparison catches a seed with a fraction before it
    // serves as an index.
    ASSERT_EQ(static_cast<float>(state), generator.seed);
    ASSERT_GE(state, 1);
    ASSERT_LE(state, 65536);
    ASSERT_FALSE(seen[static_cast<std::size_t>(state)]) << "state " << state << " at draw " << i;
    seen[static_cast<std::size_t>(state)] = true;
  }
  // With 65536 distinct states in 1 to 65536, every one has been visited, and the last draw must
  // close the cycle at the start.
  EXPECT_EQ(generator.seed, 1);
}

TEST(GeneratorTest, SizeForUnusualBounds) {
  struct Case {
    const char* name;
    float start, min_units, max_units;
    float percept_size;
  } cases[] = {
      // n = -2: 4 for draws up to 0.5, 3 above, also for the draw 1.
      {"min above max, small draw", 1, 5, 2, 4},
      {"min above max, large draw", 65536, 5, 2, 3},
      {"min above max, draw 1", 20098, 5, 2, 3},
      {"min equals max", 1, 2, 2, 2},
      {"min equals max, draw 1", 20098, 2, 2, 3},
      {"min 0, small draw", 1, 0, 3, 0},
      {"min 1.5 is never whole", 1, 1.5f, 3, 1.5f},
      {"min 1.5, large draw", 65536, 1.5f, 3, 3.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LehmerGenerator generator = generator_from(c.start);
    draw_percept_size(generator, c.min_units, c.max_units);
    EXPECT_EQ(generator.percept_size, c.percept_size);
  }
}

// The draw as the rules write it, in extended arithmetic throughout: the
// reference for the engine's draw, which takes whole numbers where it can.
LehmerGenerator plain_draw(LehmerGenerator g, float min_units, float max_units) {
  long double product = 75.0L * g.seed;
  long double modulus = g.modulus;
  // The remainder uses floor, not truncation, so negative seeds wrap upward. Rounding to single
  // happens here, and the draw below is computed from the rounded seed.
  g.seed = static_cast<float>(product - modulus * std::floor(product / modulus));
  g.draw = static_cast<float>(static_cast<long double>(g.seed) / (g.modulus - 1));
  // Widened before subtracting: bounds of -16777216 and 16777216 give 33554433, which a single
  // cannot hold.
  long double span = static_cast<long double>(max_units) - min_units + 1;
  g.percept_size = static_cast<float>(std::floor(span * g.draw) + min_units);
  return g;
}

// Comparing bits tells -0 from 0, which compare equal as floats.
std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }

// Every seed of the usual modulus and a spread of others (negative, -0,
// not whole, past 2^24), with moduli one more than a power of two and
// others, and bounds whole or not, of either sign or -0: the same singles,
// bit for bit, as the extended arithmetic.
TEST(GeneratorTest, DrawIsTheExtendedArithmetic) {
  std::vector<float> seeds = {-0.0f, -1, -65537, -3e6f, 0.5f, 65536.5f, 16777216, 16777218, 3e9f};
  for (int s = 0; s <= 65537; ++s) seeds.push_back(static_cast<float>(s));
  const std::int32_t moduli[] = {kGeneratorModulus, 2, 3, 5, 17, 257, 1000, 65536,
                                 (1 << 24) + 1, (1 << 25) + 1};
  struct Bounds {
    float min_units, max_units;
  } bounds[] = {{1, 3}, {1, 1}, {0, 10}, {5, 2}, {-0.0f, 3}, {-2, 3}, {1.5f, 3}, {1, 2.5f},
                {1, 16777216}, {-16777216, 16777216}};
  for (std::int32_t modulus : moduli) {
    for (const Bounds& b : bounds) {
      for (std::size_t i = 0; i < seeds.size(); i += modulus == kGeneratorModulus ? 1 : 97) {
        LehmerGenerator g;
        g.seed = seeds[i];
        g.modulus = modulus;
        // Must come before the engine's call, which overwrites g; plain_draw works on its own
        // copy.
        const LehmerGenerator expected = plain_draw(g, b.min_units, b.max_units);
        draw_percept_size(g, b.min_units, b.max_units);
        ASSERT_EQ(bits(g.seed), bits(expected.seed)) << seeds[i] << " mod " << modulus;
        ASSERT_EQ(bits(g.draw), bits(expected.draw)) << seeds[i] << " mod " << modulus;
        ASSERT_EQ(bits(g.percept_size), bits(expected.percept_size))
            << seeds[i] << " mod " << modulus << " bounds " << b.min_units << " " << b.max_units;
      }
    }
  }
}

}  // namespace
}  // namespace unitlearn
