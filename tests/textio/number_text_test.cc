/*
 * Exercises value_of_text, which reads a number from the start of a text, through tables of texts
 * with the double or the failure code each must give. The tables run through two helpers, one
 * demanding a value without failure, the other a failure code. They cover the decimal form, the
 * radix form after "&", gaps, type marks and the length of text examined. Random short decimals
 * are checked against strtod as well.
 */
#include "textio/number_text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>

#include "base/failure.h"
#include "support/expect_failure.h"

namespace unitlearn {
namespace {

struct Case {
  std::string text;
  double expected;
};

// Values are compared with ==, so a result one step off the expected double fails the row. The
// sign of a zero passes unnoticed, which is why the zero test asks signbit itself.
void expect_values(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // Stays 0 if the call fails, so for rows that expect 0 the code check is what tells a failure
    // from a zero.
    double got = 0;
    int code = testing::failure_code_of([&] { got = value_of_text(c.text); });
    EXPECT_EQ(code, 0) << "\"" << c.text << "\"";
    EXPECT_EQ(got, c.expected) << "\"" << c.text << "\"";
  }
}

struct FailingCase {
  std::string text;
  FailureCode code;
};

void expect_failures(const std::vector<FailingCase>& cases) {
  for (const FailingCase& c : cases) {
    EXPECT_EQ(testing::failure_code_of([&] { value_of_text(c.text); }),
              static_cast<int>(c.code))
        << "\"" << c.text << "\"";
  }
}

TEST(ValueOfTextTest, ReferenceTable) {
  // "&HFFFF" fills 16 bits and is read as a signed pattern, 65535 - 65536 = -1, while "&H10000"
  // needs a 17th bit and stays 65536. An exponent too small gives 0, but one too large is a
  // failure.
  expect_values({
      {" -1.5E2xyz", -150},
      {"1 00", 100},
      {"", 0},
      {"abc", 0},
      {".5", 0.5},
      {"5.", 5},
      {"1E", 1},
      {"2D3", 2000},
      {"&H10", 16},
      {"&HFFFF", -1},
      {"&H7FFF", 32767},
      {"&H10000", 65536},
      {"&H-5", -5},
      {"&17", 15},
      {"&H", 0},
      {"1E-400", 0},
      {"-", 0},
  });
  expect_failures({{"1E400", FailureCode::kOverflow}});
}

TEST(ValueOfTextTest, DecimalForm) {
  // Reading stops at the first character that cannot continue the number: a second point, a second
  // sign, or an exponent letter without digits, which then counts for nothing.
  expect_values({
      {"12abc", 12},
      {"1.2.3", 1.2},
      {"+7", 7},
      {"+-7", 0},
      {"0.001", 0.001},
      {"123.45", 123.45},
      {"000123", 123},
      {"-0.25", -0.25},
      {"2e3", 2000},
      {"2d-3", 0.002},
      {"2E+3", 2000},
      {"1e+", 1},
      {"1Ex", 1},
      {"1E-0", 1},
      {"0.1", 0.1},
      {"9007199254740993", 9007199254740992.0},  // halfway: to even
      {"1.7976931348623157E308", DBL_MAX},
      {"4.9406564584124654e-324", 0x1p-1074},
  });
}

TEST(ValueOfTextTest, GapsAreIgnoredInsideTheDecimalForm) {
  // "1 . 5 e 2" reads as 1.5e2 = 150: gaps may part the sign, the digits, the point and the
  // exponent. A carriage return counts as a gap here, unlike before a radix form.
  expect_values({
      {"\t\n 12", 12},
      {"1\r2", 12},
      {"\r5", 5},
      {"- 5", -5},
      {"1 . 5 e 2", 150},
      {"1e- 2", 0.01},
      {"1\n2\n", 12},
      {"1 2 . 5 abc", 12.5},
  });
}

TEST(ValueOfTextTest, ZeroMantissaIsZeroWhateverTheExponent) {
  // "0E400" must not overflow, so the zero mantissa has to win over the exponent. The sign is
  // dropped too, and needs its own check because -0.0 == 0.0.
  for (const char* text : {"0", "-0", "0.000", "-.0E5", "0E400", "00.00D-400"}) {
    double got = value_of_text(text);
    EXPECT_EQ(got, 0.0) << text;
    EXPECT_FALSE(std::signbit(got)) << text;
  }
  // Here the mantissa is not zero; the value underflows, and still comes out without a sign.
  EXPECT_FALSE(std::signbit(value_of_text("-1E-400")));
}

TEST(ValueOfTextTest, ExponentBeyondItsLimitIsCapped) {
  // Twenty exponent digits would not fit an integer; they must still act as a huge exponent and
  // not wrap round to a small one.
  expect_values({{"1E-32768", 0}, {"1E-99999999999999999999", 0}});
  expect_failures({{"1E32768", FailureCode::kOverflow},
                   {"1E99999999999999999999", FailureCode::kOverflow},
                   {"-1E400", FailureCode::kOverflow}});
}

TEST(ValueOfTextTest, OverflowAtTheDoubleRoundingPoint) {
  // Halfway between the largest double and 2^1024 is 1.7976931348623158079...e308.
  expect_values({{"1.79769313486231580e308", DBL_MAX}, {"-1.79769313486231580e308", -DBL_MAX}});
  // Both decimals have exactly 18 significant digits, so nothing is dropped: ...580 lies below the
  // halfway point and rounds to DBL_MAX, ...581 lies above it and overflows.
  expect_failures({{"1.79769313486231581e308", FailureCode::kOverflow},
                   {"-1.79769313486231581e308", FailureCode::kOverflow}});
}

TEST(ValueOfTextTest, DigitsAfterTheEighteenthAreDroppedNotRounded) {
  // 25 significant digits read as the first 18 followed by 7 zeros.
  EXPECT_EQ(value_of_text("1000000000000000050331649"),
            value_of_text("1000000000000000050000000"));
  // The full decimal lies above the midpoint of two doubles, its first 18
  // digits below it.
  EXPECT_EQ(value_of_text("1000000000000000050331649"), 999999999999999983222784.0);
  // The midpoint between 1 and the next double is 1.00000000000000011102230246.... The whole text
  // lies above it, its first 18 digits, 1.00000000000000011, below it. The strtod line proves that
  // the dropped digits would have mattered.
  EXPECT_EQ(value_of_text("1.000000000000000111022303"), 1.0);
  EXPECT_NE(std::strtod("1.000000000000000111022303", nullptr), 1.0);
  // Dropped digits before the point still count for its position.
  EXPECT_EQ(value_of_text("1234567890123456789012.5"), 1234567890123456780000.0);
  // Leading zeros, before or after the point, are not significant.
  EXPECT_EQ(value_of_text("0000000000000000000001.5"), 1.5);
  EXPECT_EQ(value_of_text("0.0000000000000000000000123"), 1.23e-23);
  // Twenty significant digits: the final 99 is dropped, where rounding would have turned ...678
  // into ...679.
  EXPECT_EQ(value_of_text("0.000000000000000000000012345678901234567899"),
            1.23456789012345678e-23);
}

TEST(ValueOfTextTest, ShortMantissasGiveTheNearestDouble) {
  // With at most 18 significant digits nothing is dropped, so the value is
  // the correctly rounded double of the decimal.
  std::mt19937_64 random(12345);
  // The fixed seed gives the same texts on each run. The point may fall before the first digit or
  // after the last, and exponents run from -330 to 309, reaching both underflow and overflow.
  for (int i = 0; i < 3000; ++i) {
    int digits = 1 + static_cast<int>(random() % 18);
    std::string text;
    for (int d = 0; d < digits; ++d) text += static_cast<char>('0' + random() % 10);
    // Keeps the mantissa from being zero and its digit count as drawn.
    if (text[0] == '0') text[0] = '7';
    std::size_t point = random() % static_cast<std::size_t>(digits + 1);
    text = text.substr(0, point) + '.' + text.substr(point);
    text += 'e';
    text += std::to_string(static_cast<int>(random() % 640) - 330);
    double expected = std::strtod(text.c_str(), nullptr);
    if (std::isinf(expected)) {
      EXPECT_FAILURE(value_of_text(text), FailureCode::kOverflow) << text;
    } else {
      EXPECT_EQ(value_of_text(text), expected) << text;
    }
  }
}

TEST(ValueOfTextTest, RadixForm) {
  // Without a sign, a pattern that fits 16 or 32 bits is taken as signed, so "&H8000" is -32768. A
  // written sign turns this off: "&H-FFFF" is -65535, not 1.
  expect_values({
      {"&h1f", 31},
      {"&HaBc", 0xABC},
      {"&o17", 15},
      {"&O8", 0},
      {"&8", 0},
      {"&-5", -5},
      {"&+7", 7},
      {"&H+F", 15},
      {"&", 0},
      {"&H-0", 0},
      {"&H8000", -32768},
      {"&HFFFFFFFF", -1},
      {"&H80000000", -2147483648.0},
      {"&H7FFFFFFF", 2147483647.0},
      {"&H-8000", -32768},
      {"&H-FFFF", -65535},
      {"&H-10000", -65536},
      {"&37777777777", -1},
      {"&O177777", -1},
      {"&H0000000000001", 1},
      {"&H 10", 0},
      {" \t\n&H10", 16},
      {"&H1G5", 1},
      {"\r&H10", 0},  // a carriage return is no leading gap: not a radix form
  });
}

TEST(ValueOfTextTest, TypeMarks) {
  // "%" demands a 16-bit whole number and "&" a 32-bit one. "&HFFFF%" passes because the pattern
  // has become -1 before the range is tested.
  expect_values({
      {"5%", 5},
      {"-32768%", -32768},
      {"32767%", 32767},
      {"5 %", 5},
      {"5#", 5},
      {"5!", 5},
      {"1.5#", 1.5},
      {"1E3!", 1000},
      {"2147483647&", 2147483647.0},
      {"-2147483648&", -2147483648.0},
      {"40000&", 40000},
      {"&H10%", 16},
      {"&HFFFF%", -1},
      {"&HFFFFFFFF&", -1},
      {"&H10000 %", 65536},  // no gap allowed before the mark of a radix form
      {"5%%", 5},
  });
  // A point or an exponent letter rules out "%" and "&" even when the value is whole, as in "5.%"
  // or "5E0%".
  expect_failures({
      {"1.5%", FailureCode::kTypeMismatch},
      {"5.%", FailureCode::kTypeMismatch},
      {"5E0%", FailureCode::kTypeMismatch},
      {"1E%", FailureCode::kTypeMismatch},
      {"32768%", FailureCode::kTypeMismatch},
      {"-32769%", FailureCode::kTypeMismatch},
      {"2147483648&", FailureCode::kTypeMismatch},
      {"-2147483649&", FailureCode::kTypeMismatch},
      {"1.0&", FailureCode::kTypeMismatch},
      {"&H10000%", FailureCode::kTypeMismatch},
      {"&H-10000%", FailureCode::kTypeMismatch},
      {"1E400#", FailureCode::kOverflow},  // the value fails before the mark is seen
  });
}

TEST(ValueOfTextTest, AtMost255CharactersOfTheNumberAreExamined) {
  std::string zeros254(254, '0');
  // 254 zeros and "5" make 255 characters, and in "05" the 5 is the 256th. The "&H" is not
  // counted, but a sign after it is: 1 + 253 + 1 = 255.
  expect_values({
      {zeros254 + "5", 5},
      {zeros254 + "05", 0},
      {"   \t\n" + zeros254 + "5", 5},           // leading gaps are not counted
      {"5" + std::string(253, ' ') + "1", 51},  // gaps inside are
      {"5" + std::string(254, ' ') + "1", 5},
      {"&H" + zeros254 + "1", 1},
      {"&H" + zeros254 + "01", 0},
      {"&H-" + std::string(253, '0') + "1", -1},
      {"&" + zeros254 + "7", 7},  // the octal digit after "&" is the first counted
      {"&" + zeros254 + "07", 0},
      // A mark beyond the window is not seen.
      {"1.5" + std::string(252, '0') + "%", 1.5},
      {"&H" + std::string(250, '0') + "10000%", 65536},
  });
  // One zero fewer than in the last two rows above, so the mark is the 255th character and is
  // seen.
  expect_failures({{"1.5" + std::string(251, '0') + "%", FailureCode::kTypeMismatch},
                   {"&H" + std::string(249, '0') + "10000%", FailureCode::kTypeMismatch}});
}

}  // namespace
}  // namespace unitlearn
