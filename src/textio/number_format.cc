#include "textio/number_format.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "textio/exact_number_format.h"

namespace unitlearn {

namespace {

__extension__ typedef unsigned __int128 Uint128;

constexpr std::array<std::uint64_t, 20> kPow10 = [] {
  std::array<std::uint64_t, 20> table{};
  std::uint64_t power = 1;
  for (std::uint64_t& entry : table) {
    entry = power;
    power *= 10;  // wraps after the last entry, which is not stored
  }
  return table;
}();

// 10^31 times the largest significand (2^24) still fits into 128 bits.
constexpr int kMaxScale = 31;
constexpr std::array<Uint128, kMaxScale + 1> kPow10Wide = [] {
  std::array<Uint128, kMaxScale + 1> table{};
  Uint128 power = 1;
  for (Uint128& entry : table) {
    entry = power;
    power *= 10;
  }
  return table;
}();

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Decimal digits of x > 0.
int digit_count(std::uint64_t x) {
  const int guess = static_cast<int>((std::bit_width(x) * 1233) >> 12);  // 1233 / 4096 ≈ log10 2
  return guess + (x >= kPow10[static_cast<std::size_t>(guess)] ? 1 : 0);
}

// The first 17 significant digits of significand × 2^power_of_two, cut (not
// rounded): the value is digits × 10^exponent plus less than 10^exponent,
// with 10^16 ≤ digits < 10^17.  Only the seventeenth digit matters to the
// number form: the first rounding, halves up, is decided by it alone.
// `significand` has its top bit at 2^23.  False when the value lies
// outside what 64-bit and 128-bit integers hold exactly.
bool leading_digits(std::uint32_t significand, int power_of_two, std::uint64_t& digits,
                    int& exponent) {
  if (power_of_two >= 0) {
    // A whole number below 2^63.
    if (power_of_two > 39) return false;
    const std::uint64_t whole = std::uint64_t{significand} << power_of_two;
    const int count = digit_count(whole);
    digits = count >= 17 ? whole / kPow10[static_cast<std::size_t>(count - 17)]
                         : whole * kPow10[static_cast<std::size_t>(17 - count)];
    exponent = count - 17;
    return true;
  }
  // value = significand / 2^shift lies in [2^(23 - shift), 2^(24 - shift)),
  // so it has `low` or low + 1 digits before the point (0 or fewer below 1):
  // times 10^(17 - low), its whole part has 17 or 18 digits.  The floor of
  // n log10 2 comes from 78913 / 2^18, exact for |n| far beyond 150.
  const int shift = -power_of_two;
  const int low = ((23 - shift) * 78913 >> 18) + 1;
  int scale = 17 - low;
  if (scale > kMaxScale) return false;
  std::uint64_t whole = static_cast<std::uint64_t>(
      (Uint128{significand} * kPow10Wide[static_cast<std::size_t>(scale)]) >> shift);
  if (whole >= kPow10[17]) {
    whole /= 10;  // the floor of a floor: still the value's digits, cut
    --scale;
  }
  digits = whole;
  exponent = -scale;
  return true;
}

std::size_t copy_exact_form(float value, char* out) {
  const Text form = format_number_exact(value);
  std::memcpy(out, form.data(), form.size());
  return form.size();
}

}  // namespace

std::size_t format_number_into(float value, char* out) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  const bool negative = (bits >> 31) != 0;
  const std::uint32_t biased = (bits >> 23) & 0xFF;
  if ((bits & 0x7FFFFFFF) == 0) {
    out[0] = ' ';
    out[1] = '0';
    return 2;
  }
  // Subnormals, infinities and NaNs, and magnitudes beyond the integer range.
  std::uint64_t digits17;
  int exponent;
  if (biased == 0 || biased == 0xFF ||
      !leading_digits((bits & 0x7FFFFF) | 0x800000, static_cast<int>(biased) - 150, digits17,
                      exponent)) {
    return copy_exact_form(value, out);
  }

  // Halves up to 16 digits, then to 7 by the eighth digit of that alone;
  // either may carry into a new leading digit (10^16, then 10^7).
  const std::uint64_t digits16 = (digits17 + 5) / 10;
  std::uint32_t digits7 = static_cast<std::uint32_t>((digits16 + 500000000) / 1000000000);
  exponent += 10;
  if (digits7 == 10000000) {
    digits7 = 1000000;
    ++exponent;
  }

  // The seven digits, then without their trailing zeros: n digits, the
  // last of them at 10^exponent.
  char d[7];
  const std::uint32_t high = digits7 / 10000;
  const std::uint32_t low = digits7 % 10000;
  d[0] = static_cast<char>('0' + high / 100);
  std::memcpy(d + 1, &kDigitPairs[2 * (high % 100)], 2);
  std::memcpy(d + 3, &kDigitPairs[2 * (low / 100)], 2);
  std::memcpy(d + 5, &kDigitPairs[2 * (low % 100)], 2);
  int n = 7;
  while (d[n - 1] == '0') {
    --n;
    ++exponent;
  }
  const int before_point = exponent + n;

  char* o = out;
  *o++ = negative ? '-' : ' ';
  if (exponent >= -7 && before_point <= 7) {
    if (before_point >= n) {
      std::memcpy(o, d, static_cast<std::size_t>(n));
      o += n;
      std::memset(o, '0', static_cast<std::size_t>(before_point - n));
      o += before_point - n;
    } else if (before_point > 0) {
      std::memcpy(o, d, static_cast<std::size_t>(before_point));
      o += before_point;
      *o++ = '.';
      std::memcpy(o, d + before_point, static_cast<std::size_t>(n - before_point));
      o += n - before_point;
    } else {
      *o++ = '.';
      std::memset(o, '0', static_cast<std::size_t>(-before_point));
      o += -before_point;
      std::memcpy(o, d, static_cast<std::size_t>(n));
      o += n;
    }
  } else {
    *o++ = d[0];
    if (n > 1) {
      *o++ = '.';
      std::memcpy(o, d + 1, static_cast<std::size_t>(n - 1));
      o += n - 1;
    }
    // Within the integer range the power of ten has two digits.
    const int power = before_point - 1;
    const int magnitude = power >= 0 ? power : -power;
    *o++ = 'E';
    *o++ = power >= 0 ? '+' : '-';
    *o++ = static_cast<char>('0' + magnitude / 10);
    *o++ = static_cast<char>('0' + magnitude % 10);
  }
  return static_cast<std::size_t>(o - out);
}

Text format_number(float value) {
  char form[kMaxNumberFormLength];
  return Text(form, format_number_into(value, form));
}

}  // namespace unitlearn
