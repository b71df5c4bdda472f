/*
 * Checks the conversions from wide values to singles and to 16-bit whole numbers: both round
 * halves to even and raise a failure when the result is out of range.
 */
#include "base/single.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "base/failure.h"
#include "support/expect_failure.h"

namespace unitlearn {
namespace {

TEST(SingleTest, StoreRoundsToNearestSingle) {
  EXPECT_EQ(store(0.1L), 0.1f);
  // 1 + 2^-24 lies midway between 1 and 1 + 2^-23, and 1 + 3 * 2^-24 midway between 1 + 2^-23 and
  // 1 + 2^-22.
  EXPECT_EQ(store(1.0L + 0x1p-24L), 1.0f);               // half: to even
  EXPECT_EQ(store(1.0L + 3 * 0x1p-24L), 1.0f + 0x1p-22f);  // half: to even (up)
  EXPECT_EQ(store(static_cast<long double>(FLT_MAX)), FLT_MAX);
}

TEST(SingleTest, StoreBeyondSingleRangeFailsWithOverflow) {
  EXPECT_FAILURE(store(static_cast<long double>(FLT_MAX) * 2), FailureCode::kOverflow);
  EXPECT_FAILURE(store(-1e39L), FailureCode::kOverflow);
  EXPECT_FAILURE(store(NAN), FailureCode::kOverflow);
}

TEST(SingleTest, TinyResultsDoNotFail) {
  // Far below the smallest single above zero, about 1.4e-45, so the result is zero.
  EXPECT_EQ(store(1e-60L), 0.0f);
}

TEST(SingleTest, QuotientByZero) {
  EXPECT_FAILURE(quotient(1, 0), FailureCode::kDivisionByZero);
  EXPECT_FAILURE(quotient(-2.5, 0), FailureCode::kDivisionByZero);
  // Zero over zero does not count as a division by zero: it gives the code store gives for NAN.
  EXPECT_FAILURE(quotient(0, 0), FailureCode::kOverflow);
  EXPECT_EQ(quotient(1, 3), 1.0f / 3.0f);
  EXPECT_EQ(quotient(23, 12), store(23.0L / 12.0L));
}

TEST(SingleTest, WholeRoundsHalvesToEven) {
  struct Case {
    long double value;
    int expected;
  } cases[] = {{0.5L, 0}, {1.5L, 2}, {2.5L, 2}, {-0.5L, 0}, {-1.5L, -2}, {2.4999L, 2},
               {2.5001L, 3}, {32767.0L, 32767}, {32767.4L, 32767}, {-32768.0L, -32768},
               {-32768.5L, -32768}};
  for (const Case& c : cases) EXPECT_EQ(whole(c.value), c.expected) << (double)c.value;
}

TEST(SingleTest, WholeOutsideSixteenBitsFails) {
  // 32767.5 is a half and goes to the even 32768, one too many; -32768.51 is past the half and
  // goes to -32769.
  for (long double v : {32767.5L, 32768.0L, -32768.51L, -40000.0L, 1e10L}) {
    EXPECT_FAILURE(whole(v), FailureCode::kOverflow) << (double)v;
  }
}

}  // namespace
}  // namespace unitlearn
