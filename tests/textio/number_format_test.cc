#include "textio/number_format.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "textio/exact_number_format.h"

namespace unitlearn {
namespace {

struct FormCase {
  float value;
  const char* text;
};

// Through the fast form and through the big-number form.
void expect_forms(std::initializer_list<FormCase> cases) {
  for (const FormCase& c : cases) {
    EXPECT_EQ(format_number(c.value), c.text) << "value " << static_cast<double>(c.value);
    EXPECT_EQ(format_number_exact(c.value), c.text) << "exact form of " << static_cast<double>(c.value);
  }
}

TEST(NumberFormatTest, ReferenceTable) {
  expect_forms({
      {0.0f, " 0"},
      {1.0f, " 1"},
      {-1.0f, "-1"},
      {0.5f, " .5"},
      {0.05f, " .05"},
      {0.001f, " .001"},
      {2.5f, " 2.5"},
      {123.456f, " 123.456"},
      {-123.456f, "-123.456"},
      {100.5f, " 100.5"},
      {65537.0f, " 65537"},
      {1234567.0f, " 1234567"},
      {1234567.5f, " 1234568"},
      {9999999.0f, " 9999999"},
      {10000000.0f, " 1E+07"},
      {12345678.0f, " 1.234568E+07"},
      {12345665.0f, " 1.234567E+07"},
      {16777216.0f, " 1.677722E+07"},
      {1E+10f, " 1E+10"},
      {1E+20f, " 1E+20"},
      {3.4E+38f, " 3.4E+38"},
      {0.1f, " .1"},
      {0.01f, " .01"},
      {0.1234567f, " .1234567"},
      {0.01234567f, " 1.234567E-02"},
      {0.09999999f, " 9.999999E-02"},
      {1.0f / 3.0f, " .3333333"},
      {2.0f / 3.0f, " .6666667"},
      {0.0001f, " .0001"},
      {0.0000123f, " .0000123"},
      {0.00001234f, " 1.234E-05"},
      {1E-07f, " .0000001"},
      {1.5E-07f, " 1.5E-07"},
      {1E-08f, " 1E-08"},
      {-0.05f, "-.05"},
      {-1E-20f, "-1E-20"},
  });
  // Two rows name the single just below the decimal shown.
  EXPECT_LT(static_cast<double>(0.01f), 0.01);
  EXPECT_LT(static_cast<double>(1E-08f), 1E-08);
}

TEST(NumberFormatTest, NegativeZeroIsWrittenAsZero) {
  EXPECT_EQ(format_number(-0.0f), " 0");
}

TEST(NumberFormatTest, SwitchPointsBetweenFixedAndExponentForm) {
  expect_forms({
      // At most 7 digits before the point.
      {9999999.0f, " 9999999"},
      {10000000.0f, " 1E+07"},
      {1234500.0f, " 1234500"},
      {12345000.0f, " 1.2345E+07"},
      // The last digit no further right than the seventh place after the point.
      {0.0000123f, " .0000123"},
      {0.00001234f, " 1.234E-05"},
      {0.0000001f, " .0000001"},
      {0.00000012f, " 1.2E-07"},
      {1.5E-07f, " 1.5E-07"},
      {1E-08f, " 1E-08"},
      {0.1234567f, " .1234567"},
      {0.01234567f, " 1.234567E-02"},
      {1.234567f, " 1.234567"},
  });
}

TEST(NumberFormatTest, HalvesRoundAwayFromZeroNotToEven) {
  expect_forms({
      {1234567.5f, " 1234568"},
      {1234566.5f, " 1234567"},  // to even would keep 1234566
      {12345665.0f, " 1.234567E+07"},
      {-12345665.0f, "-1.234567E+07"},
      {12345675.0f, " 1.234568E+07"},
      {12345664.0f, " 1.234566E+07"},
  });
}

TEST(NumberFormatTest, SevenNinesCarryIntoTheNextPowerOfTen) {
  expect_forms({
      {0.099999998f, " .1"},            // 0.0999999977648...: eighth digit 7
      {0.099999994f, " 9.999999E-02"},  // 0.0999999940395...: eighth digit 4
      {0.01f, " .01"},                  // 0.0099999997764...
      {-0.01f, "-.01"},
      {1E-08f, " 1E-08"},               // 9.9999999392...E-09
      {std::nextafter(1E-08f, 0.0f), " 9.999999E-09"},
      {99999992.0f, " 9.999999E+07"},   // eighth digit 2
  });
}

TEST(NumberFormatTest, RangeEndsAndSubnormals) {
  expect_forms({
      {FLT_MAX, " 3.402823E+38"},
      {-FLT_MAX, "-3.402823E+38"},
      {FLT_MIN, " 1.175494E-38"},
      {std::nextafter(0.0f, 1.0f), " 1.401298E-45"},
      {-std::nextafter(0.0f, 1.0f), "-1.401298E-45"},
      {std::nextafter(FLT_MIN, 0.0f), " 1.175494E-38"},
      {FLT_MIN / 1024, " 1.147944E-41"},
  });
}

// The exact decimal value of a single: glibc prints it exactly given
// enough digits (a single has at most 112 significant decimal digits).
struct ExactDigits {
  std::string digits;  // leading digit nonzero, trailing zeros kept
  int exponent;        // power of ten of the first digit
};

ExactDigits exact_digits(float magnitude) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, "%.130e", static_cast<double>(magnitude));
  ExactDigits result;
  const char* p = buffer;
  for (; *p != 'e'; ++p) {
    if (*p >= '0' && *p <= '9') result.digits += *p;
  }
  result.exponent = std::atoi(p + 1);
  return result;
}

// Singles whose eighth digit is 4 followed by seven nines and a sixteenth
// digit of 5 or more: rounding to fewer than 16 digits first would make
// the eighth digit a 5.  No single has nines up to the sixteenth digit,
// so the 16-digit rounding never carries into the eighth.
TEST(NumberFormatTest, SixteenDigitRoundingDoesNotReachTheEighthDigit) {
  struct Case {
    std::uint32_t bits;
    const char* text;
  } cases[] = {
      {0x614de861u, " 2.373954E+20"},
      {0x651f8db3u, " 4.709188E+22"},
      {0x36afc14fu, " 5.23791E-06"},
      {0x095f9550u, " 2.691285E-33"},
  };
  for (const Case& c : cases) {
    const float value = std::bit_cast<float>(c.bits);
    const ExactDigits exact = exact_digits(value);
    ASSERT_EQ(exact.digits.substr(7, 8), "49999999") << c.bits;
    ASSERT_GE(exact.digits[15], '5') << c.bits;
    EXPECT_EQ(format_number(value), c.text) << std::hex << c.bits;
  }
}

// What format_number wrote, read back: digits without trailing zeros,
// the power of ten of the last one, and which form was used.  `ok` is
// false unless the text is a sign character and a body without a leading
// zero, without trailing zeros after a point, and with d1[.d2..dn]E±XX
// as the only exponent form.
struct Parsed {
  bool ok = false;
  bool negative = false;
  bool exponent_form = false;
  std::string digits;
  int exponent = 0;
};

bool all_digits(const std::string& s) {
  return s.find_first_not_of("0123456789") == std::string::npos;
}

Parsed parse_form(const std::string& text) {
  Parsed parsed;
  if (text.size() < 2 || (text[0] != ' ' && text[0] != '-')) return parsed;
  parsed.negative = text[0] == '-';
  const std::string body = text.substr(1);
  const std::size_t e = body.find('E');
  int exponent = 0;
  if (e != std::string::npos) {
    parsed.exponent_form = true;
    const std::string tail = body.substr(e + 1);
    if (tail.size() != 3 || (tail[0] != '+' && tail[0] != '-') || !all_digits(tail.substr(1))) {
      return parsed;
    }
    exponent = std::stoi(tail.substr(1)) * (tail[0] == '-' ? -1 : 1);
  }
  const std::string mantissa = body.substr(0, e);
  const std::size_t point = mantissa.find('.');
  const std::string whole = mantissa.substr(0, point);
  const std::string fraction = point == std::string::npos ? "" : mantissa.substr(point + 1);
  if (!all_digits(whole) || !all_digits(fraction)) return parsed;
  if (point != std::string::npos && (fraction.empty() || fraction.back() == '0')) return parsed;
  if (!whole.empty() && whole[0] == '0') return parsed;
  if (whole.empty() && fraction.empty()) return parsed;
  if (parsed.exponent_form && whole.size() != 1) return parsed;

  std::string digits = whole + fraction;
  exponent -= static_cast<int>(fraction.size());
  digits.erase(0, digits.find_first_not_of('0'));
  if (digits.empty()) return parsed;
  while (digits.back() == '0') {
    digits.pop_back();
    ++exponent;
  }
  parsed.digits = digits;
  parsed.exponent = exponent;
  parsed.ok = true;
  return parsed;
}

// The expected digits from the exact value: the first seven, one added
// when the eighth is 5 or more, or when 4 followed by nines up to the
// sixteenth and a seventeenth of 5 or more makes it 5.
void expected_digits(float magnitude, std::string& digits, int& exponent) {
  ExactDigits exact = exact_digits(magnitude);
  std::string& d = exact.digits;
  const int last = static_cast<int>(d.find_last_not_of('0'));
  d.resize(static_cast<std::size_t>(last) + 1);
  exponent = exact.exponent - last;
  if (d.size() > 7) {
    bool up = d[7] >= '5';
    if (d[7] == '4' && d.size() > 16 && d.compare(8, 8, "99999999") == 0 && d[16] >= '5') {
      up = true;
    }
    exponent += static_cast<int>(d.size()) - 7;
    d.resize(7);
    if (up) {
      std::size_t i = d.size();
      while (i > 0 && d[i - 1] == '9') d[--i] = '0';
      if (i == 0) {
        d.insert(d.begin(), '1');
      } else {
        ++d[i - 1];
      }
    }
  }
  while (d.back() == '0') {
    d.pop_back();
    ++exponent;
  }
  digits = d;
}

void check_against_exact_value(float value) {
  const std::string text = format_number(value);
  const Parsed parsed = parse_form(text);
  ASSERT_TRUE(parsed.ok) << "malformed \"" << text << "\" for " << std::bit_cast<std::uint32_t>(value);
  std::string digits;
  int exponent = 0;
  expected_digits(std::fabs(value), digits, exponent);
  const int p = exponent + static_cast<int>(digits.size());
  const bool fixed = exponent >= -7 && p <= 7;
  ASSERT_EQ(parsed.negative, value < 0) << text;
  ASSERT_EQ(parsed.digits, digits) << text << " for bits " << std::hex
                                   << std::bit_cast<std::uint32_t>(value);
  ASSERT_EQ(parsed.exponent, exponent) << text;
  ASSERT_EQ(parsed.exponent_form, !fixed) << text;
}

TEST(NumberFormatTest, AgreesWithTheExactValueAcrossAllSingles) {
#ifdef NDEBUG
  constexpr std::uint32_t kStride = 1999;
#else
  constexpr std::uint32_t kStride = 19997;  // instrumented builds are slower
#endif
  constexpr std::uint32_t kLargestFinite = 0x7F7FFFFFu;
  for (std::uint32_t bits = 1; bits <= kLargestFinite - kStride; bits += kStride) {
    const float value = std::bit_cast<float>(bits);
    check_against_exact_value(value);
    check_against_exact_value(-value);
    if (HasFatalFailure()) return;
  }
}

TEST(NumberFormatTest, AgreesWithTheExactValueAroundEveryPowerOfTen) {
  // Every single within a few steps of 10^k, where the digit count and
  // the form change.
  for (int k = -45; k <= 38; ++k) {
    const float centre = std::strtof(("1e" + std::to_string(k)).c_str(), nullptr);
    float value = centre;
    for (int i = 0; i < 40; ++i) value = std::nextafter(value, 0.0f);
    for (int i = 0; i < 80; ++i) {
      if (value > 0 && std::isfinite(value)) check_against_exact_value(value);
      value = std::nextafter(value, INFINITY);
    }
    if (HasFatalFailure()) return;
  }
}

TEST(NumberFormatTest, WholeNumbersUpToSevenDigitsAreWrittenAsThey) {
#ifdef NDEBUG
  constexpr int kStride = 7;
#else
  constexpr int kStride = 97;
#endif
  for (int n = 1; n < 10000000; n += kStride) {
    const std::string digits = std::to_string(n);
    const std::string positive = format_number(static_cast<float>(n));
    const std::string negative = format_number(static_cast<float>(-n));
    ASSERT_EQ(positive.substr(1), digits);
    ASSERT_EQ(negative.substr(1), digits);
    ASSERT_EQ(positive[0], ' ') << n;
    ASSERT_EQ(negative[0], '-') << n;
  }
}

// The fast form against the big-number form, walking bit patterns from
// `first` to `last` by `stride`, each value and, when asked, its negation.
// Also checks that format_number_into writes nothing past the length it
// returns, and that format_number_line_into writes the same form with a
// blank and CR LF, within its block.
void expect_same_as_exact_form(std::uint32_t first, std::uint32_t last, std::uint32_t stride,
                               bool negated_too = true) {
  constexpr char kUntouched = '#';
  char form[kMaxNumberFormLength + 4];
  char line[kMaxNumberLineLength + 4];
  for (std::uint64_t bits = first; bits <= last; bits += stride) {
    for (std::uint32_t sign : {0u, 0x80000000u}) {
      if (sign != 0 && !negated_too) break;
      const float value = std::bit_cast<float>(static_cast<std::uint32_t>(bits) | sign);
      std::memset(form, kUntouched, sizeof form);
      const std::size_t length = format_number_into(value, form);
      const Text exact = format_number_exact(value);
      if (std::string_view(form, length) != exact ||
          std::string_view(form + length, sizeof form - length).find_first_not_of(kUntouched) !=
              std::string_view::npos) {
        FAIL() << "bits " << std::hex << (static_cast<std::uint32_t>(bits) | sign) << ": \""
               << std::string_view(form, length) << "\", exact \"" << exact << "\"";
      }
      NumberLine batch_line;
      std::uint8_t batch_size = 0;
      format_number_lines(&value, 1, &batch_line, &batch_size);
      if (std::string_view(batch_line.bytes, batch_size) != std::string(exact) + " \r\n") {
        FAIL() << "bits " << std::hex << (static_cast<std::uint32_t>(bits) | sign)
               << ": line of a batch \"" << std::string_view(batch_line.bytes, batch_size)
               << "\", exact \"" << exact << "\"";
      }
      std::memset(line, kUntouched, sizeof line);
      const std::size_t line_length = format_number_line_into(value, line);
      if (std::string_view(line, line_length) != std::string(exact) + " \r\n" ||
          std::string_view(line + kMaxNumberLineLength, sizeof line - kMaxNumberLineLength)
                  .find_first_not_of(kUntouched) != std::string_view::npos) {
        FAIL() << "bits " << std::hex << (static_cast<std::uint32_t>(bits) | sign) << ": line \""
               << std::string_view(line, line_length) << "\", exact \"" << exact << "\"";
      }
    }
  }
}

#ifdef NDEBUG
constexpr bool kInstrumented = false;
#else
constexpr bool kInstrumented = true;  // slower: walk with a stride
#endif

// Every positive single of a binade (a sample in instrumented builds); the
// sign is one bit, walked by the other tests.
struct Binade {
  const char* name;
  std::uint32_t first_bits;
};

void PrintTo(const Binade& binade, std::ostream* out) { *out << binade.name; }

class FastFormBinadeTest : public ::testing::TestWithParam<Binade> {};

TEST_P(FastFormBinadeTest, EverySingleAsTheExactForm) {
  const std::uint32_t first = GetParam().first_bits;
  expect_same_as_exact_form(first, first + 0x7FFFFF, kInstrumented ? 61 : 1, false);
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, FastFormBinadeTest,
    ::testing::Values(Binade{"TenMillionths", 0x33800000},  // 5.96E-08 to 1.19E-07: .0000001
                      Binade{"Half", 0x3F000000},           // .5 to 1: weights below 1
                      Binade{"One", 0x3F800000},            // 1 to 2
                      Binade{"Two", 0x40000000},            // 2 to 4
                      Binade{"Thousands", 0x45800000},      // 4096 to 8192
                      Binade{"TenMillion", 0x4B000000}),    // 2^23 to 2^24: 1E+07, whole numbers
    [](const ::testing::TestParamInfo<Binade>& info) { return std::string(info.param.name); });

TEST(FastFormTest, AsTheExactFormAtBothEndsOfEveryBinade) {
  // Where the power of two, and with it the scaling, changes; including
  // the ends of the fast range and the subnormals and infinity beyond.
  const std::uint32_t edge = kInstrumented ? 64 : 2048;
  for (std::uint32_t biased = 0; biased <= 0xFF; ++biased) {
    const std::uint32_t first = biased << 23;
    expect_same_as_exact_form(first, first + edge - 1, 1);
    expect_same_as_exact_form(first + 0x7FFFFF - (edge - 1), first + 0x7FFFFF, 1);
    if (HasFatalFailure()) return;
  }
}

TEST(FastFormTest, AsTheExactFormAroundEveryPowerOfTen) {
  // Where the digit count, and with it the form, changes.
  const std::uint32_t half_width = kInstrumented ? 64 : 4096;
  for (int k = -45; k <= 38; ++k) {
    const float power = std::strtof(("1e" + std::to_string(k)).c_str(), nullptr);
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(power);
    expect_same_as_exact_form(bits > half_width ? bits - half_width : 1, bits + half_width, 1);
    if (HasFatalFailure()) return;
  }
}

// Many values in one call, of every form side by side (each line is
// formed on its own; none may take anything from its neighbours).
TEST(FastFormTest, LinesOfABatchAreEachTheirValuesLine) {
  std::vector<float> values = {0.0f,  -0.0f,   1e-8f,    1.5e-7f,   0.05f,     0.1234567f,
                               1.0f,  2.5f,    123.456f, 9999999.0f, 1e7f,     1.234567e7f,
                               3.4e38f, 1.4e-45f, -0.5f, -1e20f,     9999999.5f, 0.099999998f,
                               std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::quiet_NaN()};
  for (std::uint32_t bits = 0x3F000000; values.size() < 700; bits += 0x12345) {
    values.push_back(std::bit_cast<float>(bits));
  }
  std::vector<NumberLine> lines(values.size());
  std::vector<std::uint8_t> sizes(values.size());
  format_number_lines(values.data(), values.size(), lines.data(), sizes.data());
  for (std::size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(std::string_view(lines[i].bytes, sizes[i]), format_number(values[i]) + " \r\n")
        << i;
  }
}

TEST(FastFormTest, AsTheExactFormAcrossAllSingles) {
  expect_same_as_exact_form(1, 0x7F7FFFFF, kInstrumented ? 20011 : 1009);
}

}  // namespace
}  // namespace unitlearn
