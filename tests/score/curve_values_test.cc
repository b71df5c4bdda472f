/*
 * Checks that curve values are read from the lines after the last "curves" line, and that text
 * breaking this form gives no result.
 */
#include "score/curve_values.h"

#include <gtest/gtest.h>

namespace unitlearn {
namespace {

TEST(CurveValues, TheNumbersAfterTheLastCurvesLineAsWritten) {
  auto values = curve_values(
      " 2 \r\ncurves\r\n 2 \r\nab/\r\ncurves\r\n 1.75 \r\n-.05 \r\n 1.234568E+07 \r\n 0 \r\n"
      " 1E-08 \r\n");
  ASSERT_TRUE(values);
  // The decimals written, not the singles they came from.
  EXPECT_EQ(*values, (std::vector<double>{1.75, -0.05, 1.234568e7, 0, 1e-8}));
}

TEST(CurveValues, NoneWithoutTheCurvesLineOrWithALineThatIsNoNumber) {
  // A last curves line with nothing after it is valid: an empty list, not a missing one.
  EXPECT_TRUE(curve_values("curves\r\n")->empty());
  for (const char* file : {"", " 1 \r\n", "curves\r\n 1 \r\nab/\r\n", "curves\r\n   \r\n",
                           "curves\r\n 1x \r\n"}) {
    EXPECT_FALSE(curve_values(file)) << file;
  }
}

}  // namespace
}  // namespace unitlearn
