#include "textio/exact_number_format.h"

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace unitlearn {

namespace {

// The exact value of a positive number as decimal digits: digits × 10^exponent.
struct Decimal {
  std::string digits;  // no leading zero
  int exponent;        // power of ten of the last digit
};

// Big unsigned integer in base 10^9, least significant limb first.  Only
// multiplication by a small factor is needed: a single is m × 2^k, which is
// the integer m × 2^k for k ≥ 0 and m × 5^-k × 10^k otherwise.
class BigDecimal {
 public:
  explicit BigDecimal(std::uint32_t value) {
    limbs_.push_back(value % kBase);
    if (value >= kBase) limbs_.push_back(value / kBase);
  }

  void multiply(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (std::uint32_t& limb : limbs_) {
      std::uint64_t product = static_cast<std::uint64_t>(limb) * factor + carry;
      limb = static_cast<std::uint32_t>(product % kBase);
      carry = product / kBase;
    }
    while (carry != 0) {
      limbs_.push_back(static_cast<std::uint32_t>(carry % kBase));
      carry /= kBase;
    }
  }

  // Multiplies by base^count, mostly by the largest power of base that
  // fits into 32 bits.
  void multiply_power(std::uint32_t base, int count) {
    std::uint32_t step = base;
    int per_step = 1;
    while (step <= UINT32_MAX / base) {
      step *= base;
      ++per_step;
    }
    for (; count >= per_step; count -= per_step) multiply(step);
    for (; count > 0; --count) multiply(base);
  }

  std::string digits() const {
    std::string text = std::to_string(limbs_.back());
    for (std::size_t i = limbs_.size() - 1; i-- > 0;) {
      std::string part = std::to_string(limbs_[i]);
      text.append(9 - part.size(), '0');
      text += part;
    }
    return text;
  }

 private:
  static constexpr std::uint32_t kBase = 1000000000;
  std::vector<std::uint32_t> limbs_;
};

// `magnitude` is finite and greater than zero.
Decimal exact_decimal(float magnitude) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(magnitude);
  const int biased = static_cast<int>((bits >> 23) & 0xFF);
  std::uint32_t mantissa = bits & 0x7FFFFF;
  int power_of_two = -149;  // subnormal: no hidden bit
  if (biased != 0) {
    mantissa |= 0x800000;
    power_of_two = biased - 150;
  }
  // Dropping factors of two keeps the expansion short; the value is the same.
  while ((mantissa & 1) == 0) {
    mantissa >>= 1;
    ++power_of_two;
  }
  BigDecimal value(mantissa);
  if (power_of_two >= 0) {
    value.multiply_power(2, power_of_two);
    return {value.digits(), 0};
  }
  value.multiply_power(5, -power_of_two);
  return {value.digits(), power_of_two};
}

// Adds one to the last digit, carrying through nines; all nines become a
// 1 one place further left (the digit count grows by one).
void increment(std::string& digits) {
  for (std::size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return;
    }
    digits[i] = '0';
  }
  digits.insert(digits.begin(), '1');
}

// Keeps the first `keep` digits, adding one when the first dropped digit
// is 5 or more.
void round_to(Decimal& number, std::size_t keep) {
  if (number.digits.size() <= keep) return;
  const bool up = number.digits[keep] >= '5';
  number.exponent += static_cast<int>(number.digits.size() - keep);
  number.digits.resize(keep);
  if (up) increment(number.digits);
}

}  // namespace

Text format_number_exact(float value) {
  if (value == 0) return " 0";
  Text result(1, value < 0 ? '-' : ' ');

  Decimal number = exact_decimal(value < 0 ? -value : value);
  // Two roundings, halves up: to 16 digits, then to 7 by the eighth digit
  // of that result alone.
  round_to(number, 16);
  round_to(number, 7);
  while (number.digits.back() == '0') {
    number.digits.pop_back();
    ++number.exponent;
  }

  const std::string& d = number.digits;
  const int n = static_cast<int>(d.size());
  const int e = number.exponent;
  const int p = e + n;  // digits before the point
  if (e >= -7 && p <= 7) {
    if (p >= n) {
      result += d;
      result.append(static_cast<std::size_t>(p - n), '0');
    } else if (p > 0) {
      result.append(d, 0, static_cast<std::size_t>(p));
      result += '.';
      result.append(d, static_cast<std::size_t>(p));
    } else {
      result += '.';
      result.append(static_cast<std::size_t>(-p), '0');
      result += d;
    }
    return result;
  }

  result += d[0];
  if (n > 1) {
    result += '.';
    result.append(d, 1);
  }
  const int exponent = p - 1;
  result += 'E';
  result += exponent >= 0 ? '+' : '-';
  const std::string magnitude = std::to_string(exponent >= 0 ? exponent : -exponent);
  if (magnitude.size() < 2) result += '0';
  result += magnitude;
  return result;
}

}  // namespace unitlearn
