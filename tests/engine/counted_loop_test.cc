/*
 * Compares the quick bounds of counted loops with slow forms built on std::floor. Each single
 * tried goes through both pairs of functions, so one helper covers the whole comparison. The
 * values are chosen edges, then dense runs around whole numbers and the limit, then random bit
 * patterns.
 */
#include "engine/counted_loop.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace unitlearn {
namespace {

// The loops' bounds as the floor gives them: the slow forms.
long plain_counted_passes(float bound) {
  // Written as a negated test so that NaN, for which each comparison is false, also gives 0
  // passes.
  if (!(bound >= 1)) return 0;
  // The cap comes before the cast below, since converting infinity or a single too large for long
  // is undefined.
  if (bound >= static_cast<float>(kExactCountLimit)) return kExactCountLimit;
  return static_cast<long>(std::floor(bound));
}

// A count that is not a whole number from 1 to the limit has no slot at which a search could end
// on equality, so the result is the largest long. 996 gives 996; 996.5 and NaN give the largest
// long.
long plain_search_end(float count) {
  if (count >= 1 && count <= static_cast<float>(kExactCountLimit) && count == std::floor(count)) {
    return static_cast<long>(count);
  }
  return std::numeric_limits<long>::max();
}

void expect_plain(float v) {
  EXPECT_EQ(counted_passes(v), plain_counted_passes(v)) << v;
  EXPECT_EQ(search_end(v), plain_search_end(v)) << v;
}

TEST(CountedLoopTest, BoundsAreTheFloorsOfTheirSingles) {
  const float inf = std::numeric_limits<float>::infinity();
  const float limit = static_cast<float>(kExactCountLimit);
  const std::vector<float> cases = {
      -inf, -1, -0.0f, 0, std::numeric_limits<float>::denorm_min(), 0.5f,
      std::nextafter(1.0f, 0.0f), 1, std::nextafter(1.0f, 2.0f), 1.5f, 2, 9.999f, 10, 996,
      996.5f, std::nextafter(limit, 0.0f), limit, std::nextafter(limit, inf), 3e7f,
      std::numeric_limits<float>::max(), inf, std::numeric_limits<float>::quiet_NaN()};
  for (float v : cases) expect_plain(v);
  EXPECT_EQ(counted_passes(996.5f), 996);
  EXPECT_EQ(search_end(996), 996);
  EXPECT_EQ(search_end(996.5f), std::numeric_limits<long>::max());
}

TEST(CountedLoopTest, EverySingleNearWholeNumbersAndTheLimitAndRandomOnes) {
  // The 4,096 singles each side of 1 to 12 and of 2^23 and 2^24, then
  // random bits.
  const float limit = static_cast<float>(kExactCountLimit);
  std::vector<float> centres = {limit / 2, limit};
  for (int n = 1; n <= 12; ++n) centres.push_back(static_cast<float>(n));
  for (float centre : centres) {
    float low = centre;
    float high = centre;
    for (int i = 0; i < 4096; ++i) {
      expect_plain(low);
      expect_plain(high);
      // Each step moves to the adjacent single, so no value between is skipped even though the
      // spacing changes at powers of two.
      low = std::nextafter(low, 0.0f);
      high = std::nextafter(high, 2 * limit);
    }
  }
  // The fixed seed gives the same values on each run; the raw bits also produce NaNs, negatives
  // and denormals.
  std::mt19937 random(24);
  for (int i = 0; i < 200000; ++i) {
    expect_plain(std::bit_cast<float>(static_cast<std::uint32_t>(random())));
  }
}

}  // namespace
}  // namespace unitlearn
