#include "textio/number_format.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

// The seven digits of a single of magnitude from 2^-19 to 2^23 in one
// multiply, add and shift.  Such a value is m / 2^k (k from 1 to 42) and
// has 7 digits at 10^-p and up, p from 0 to 12: with Y = m * 10^p / 2^k,
// 10^6 <= Y < 10^7, the 16-digit rounding goes up iff frac(Y) is at least
// 0.4999999995, and so the seven digits are floor(Y + 0.5000000005), or
// (m * 10^p + floor(2^(k-1) + 2^(k-1) / 10^9)) >> k in whole numbers
// (below 2^64: m * 10^12 < 2^64 - 2^43).  Each binade splits where it
// passes a power of ten, at most once.
constexpr std::uint32_t kFirstDirect = 108;  // biased exponents: 2^-19 up
constexpr std::uint32_t kLastDirect = 149;   // to 2^23
struct DirectBinade {
  std::uint32_t split;       // the first significand with one digit more
  int p;                     // below the split
  std::uint64_t round_half;  // floor(2^(k-1) + 2^(k-1) / 10^9)
  std::uint64_t scale[2];    // 10^p below the split, 10^(p-1) from it on
};
constexpr std::array<DirectBinade, kLastDirect - kFirstDirect + 1> kDirect = [] {
  std::array<DirectBinade, kLastDirect - kFirstDirect + 1> table{};
  for (std::uint32_t biased = kFirstDirect; biased <= kLastDirect; ++biased) {
    const int k = 150 - static_cast<int>(biased);
    // g: the power of ten of the binade's least value, 2^(23 - k).
    const auto at_least = [k](int power) {  // 2^(23 - k) >= 10^power
      Uint128 lhs = Uint128{1} << 23;
      Uint128 rhs = Uint128{1} << k;
      for (int i = 0; i < power; ++i) rhs *= 10;
      for (int i = 0; i < -power; ++i) lhs *= 10;
      return lhs >= rhs;
    };
    int g = -20;
    while (at_least(g + 1)) ++g;
    // The least m with m / 2^k >= 10^(g+1).
    Uint128 numerator = Uint128{1} << k;
    Uint128 denominator = 1;
    for (int i = 0; i < g + 1; ++i) numerator *= 10;
    for (int i = 0; i < -(g + 1); ++i) denominator *= 10;
    Uint128 split = (numerator + denominator - 1) / denominator;
    if (split > (Uint128{1} << 24)) split = Uint128{1} << 24;
    const std::uint64_t half = std::uint64_t{1} << (k - 1);
    const int p = 6 - g;
    table[biased - kFirstDirect] = {static_cast<std::uint32_t>(split), p, half + half / 1000000000,
                                    {kPow10[static_cast<std::size_t>(p)],
                                     kPow10[static_cast<std::size_t>(p > 0 ? p - 1 : 0)]}};
  }
  return table;
}();
static_assert([] {
  for (const DirectBinade& binade : kDirect) {
    const bool splits = binade.split < (1u << 24);
    if (binade.p > 12 || binade.p - (splits ? 1 : 0) < 0) return false;
  }
  return true;
}());

std::size_t copy_exact_form(float value, char* out) {
  const Text form = format_number_exact(value);
  std::memcpy(out, form.data(), form.size());
  return form.size();
}

// "000" to "999", the first digit in the lowest byte: 4 KB, small enough
// to stay in the cache while a trace's write-outs pass through the kernel.
constexpr std::array<std::uint32_t, 1000> kThreeDigits = [] {
  std::array<std::uint32_t, 1000> table{};
  for (std::uint32_t v = 0; v < 1000; ++v) {
    table[v] = (0x30 + v / 100) | (0x30 + v / 10 % 10) << 8 | (0x30 + v % 10) << 16;
  }
  return table;
}();

// Eight bytes, the lowest first, to out[0 .. 8).
void store_eight(char* out, std::uint64_t bytes) {
  if constexpr (std::endian::native == std::endian::big) bytes = __builtin_bswap64(bytes);
  std::memcpy(out, &bytes, 8);
}

constexpr std::uint64_t kZeros = 0x3030303030303030ULL;

// The line end after a number: a blank, CR LF (and a byte of no meaning).
constexpr std::uint32_t kLineEnd = 0x0A0D20;

void store_four(char* out, std::uint32_t bytes) {
  if constexpr (std::endian::native == std::endian::big) bytes = __builtin_bswap32(bytes);
  std::memcpy(out, &bytes, 4);
}

// The number form of the seven digits `digits7` (10^6 to 10^7 - 1, the
// last at 10^exponent) at out[0 .. n), n returned, followed by a blank and
// CR LF when `kLine` (n then counts them); out[n .. 13), or with the line
// end out[n .. 16), may be written too.  Every part goes as a word of
// fixed size: no copy of a length known only here.
// The seven digits of a single of a direct binade (bits and biased
// exponent), before a carry; `p` as above.
[[gnu::always_inline]] inline std::uint32_t direct_digits(std::uint32_t bits, std::uint32_t biased,
                                                          int& p) {
  const DirectBinade& binade = kDirect[biased - kFirstDirect];
  const std::uint32_t significand = (bits & 0x7FFFFF) | 0x800000;
  const bool above = significand >= binade.split;
  p = binade.p - (above ? 1 : 0);
  return static_cast<std::uint32_t>(
      (significand * binade.scale[above ? 1 : 0] + binade.round_half) >> (150 - biased));
}

// The seven digits of `digits7` (10^6 to 10^7 - 1) as bytes 0 to 6 of a
// word, the first lowest (byte 7 zero).
[[gnu::always_inline]] inline std::uint64_t seven_bytes(std::uint32_t digits7) {
  const std::uint32_t high = digits7 / 10000;  // 100 to 999
  const std::uint32_t low = digits7 - high * 10000;
  const std::uint32_t middle = low / 10;
  return kThreeDigits[high] | std::uint64_t{kThreeDigits[middle]} << 24 |
         std::uint64_t{0x30 + low - middle * 10} << 48;
}

// How many of the seven digits are left without their trailing zeros (the
// first digit is no zero).
[[gnu::always_inline]] inline int kept_digits(std::uint64_t seven) {
  return (std::bit_width(seven ^ (kZeros >> 8)) + 7) >> 3;
}

template <bool kLine>
[[gnu::always_inline]] inline std::size_t lay_out(bool negative, std::uint32_t digits7,
                                                  int exponent, char* out) {
  // The seven digits as bytes 0 to 6 of a word (byte 7 zero), then without
  // their trailing zeros: n digits, the last of them at 10^exponent.
  const std::uint64_t seven = seven_bytes(digits7);
  const int n = kept_digits(seven);
  exponent += 7 - n;
  const std::uint64_t digits = seven & (~std::uint64_t{0} >> (64 - 8 * n));
  const int before_point = exponent + n;

  out[0] = negative ? '-' : ' ';
  if (exponent >= -7 && before_point <= 7) [[likely]] {
    // At most 9 bytes: the line end's four fit the 13.
    std::size_t length;
    if (before_point >= n) {
      // A whole number: the digits and the zeros the seven keep after them.
      store_eight(out + 1, seven);
      length = static_cast<std::size_t>(1 + before_point);
    } else if (before_point > 0) {
      const int at = 8 * before_point;
      store_eight(out + 1, (digits & ((std::uint64_t{1} << at) - 1)) | (std::uint64_t{'.'} << at) |
                               ((digits >> at) << (at + 8)));
      length = static_cast<std::size_t>(n + 2);
    } else {
      // The point, -before_point zeros, the digits: at most 8 bytes in all.
      const int at = 8 * (1 - before_point);
      store_eight(out + 1,
                  (digits << at) | (kZeros & ((std::uint64_t{1} << at) - 1) & ~0xFFULL) | '.');
      length = static_cast<std::size_t>(1 + (1 - before_point) + n);
    }
    if constexpr (kLine) {
      store_four(out + length, kLineEnd);
      length += 3;
    }
    return length;
  }
  std::size_t length = 1;
  if (n > 1) {
    store_eight(out + 1, (digits & 0xFF) | (std::uint64_t{'.'} << 8) | ((digits >> 8) << 16));
    length += static_cast<std::size_t>(n) + 1;
  } else {
    out[1] = static_cast<char>(digits);
    length += 1;
  }
  // Within the integer range the power of ten has two digits.
  const int power = before_point - 1;
  const int magnitude = power >= 0 ? power : -power;
  out[length] = 'E';
  out[length + 1] = power >= 0 ? '+' : '-';
  out[length + 2] = static_cast<char>('0' + magnitude / 10);
  out[length + 3] = static_cast<char>('0' + magnitude % 10);
  length += 4;
  if constexpr (kLine) {
    out[length] = ' ';
    out[length + 1] = '\r';
    out[length + 2] = '\n';
    length += 3;
  }
  return length;
}

// Either rounding may carry into a new leading digit (10^16, then 10^7).
template <bool kLine>
[[gnu::always_inline]] inline std::size_t lay_out_carried(bool negative, std::uint32_t digits7,
                                                          int exponent, char* out) {
  if (digits7 == 10000000) [[unlikely]] {
    digits7 = 1000000;
    ++exponent;
  }
  return lay_out<kLine>(negative, digits7, exponent, out);
}

std::size_t end_line(char* out, std::size_t n) {
  out[n] = ' ';
  out[n + 1] = '\r';
  out[n + 2] = '\n';
  return n + 3;
}

// form_into_block of the singles outside the direct binades: zero, the
// wide ones and the exact form.
template <bool kLine>
[[gnu::noinline]] std::size_t form_other(float value, char* out) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  const std::uint32_t biased = (bits >> 23) & 0xFF;
  if ((bits & 0x7FFFFFFF) == 0) {
    out[0] = ' ';
    out[1] = '0';
    return kLine ? end_line(out, 2) : 2;
  }
  // Subnormals, infinities and NaNs, and magnitudes beyond the integer range.
  std::uint64_t digits17;
  int exponent;
  if (biased == 0 || biased == 0xFF ||
      !leading_digits((bits & 0x7FFFFF) | 0x800000, static_cast<int>(biased) - 150, digits17,
                      exponent)) {
    const std::size_t n = copy_exact_form(value, out);
    return kLine ? end_line(out, n) : n;
  }
  // Halves up to 16 digits, then to 7 by the eighth digit of that alone.
  const std::uint64_t digits16 = (digits17 + 5) / 10;
  const auto digits7 = static_cast<std::uint32_t>((digits16 + 500000000) / 1000000000);
  return lay_out_carried<kLine>((bits >> 31) != 0, digits7, exponent + 10, out);
}

// The number form of `value` at out[0 .. n), n returned, and its line end
// when `kLine`; out[n .. 13), or out[n .. 16) with the line end, may be
// written too.
template <bool kLine>
[[gnu::always_inline]] inline std::size_t form_into_block(float value, char* out) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  const std::uint32_t biased = (bits >> 23) & 0xFF;
  if (biased - kFirstDirect > kLastDirect - kFirstDirect) [[unlikely]] {
    return form_other<kLine>(value, out);
  }
  int p;
  const std::uint32_t digits7 = direct_digits(bits, biased, p);
  return lay_out_carried<kLine>((bits >> 31) != 0, digits7, -p, out);
}

#if defined(__x86_64__)
// The fixed form's lines by one byte shuffle (SSSE3) from a vector of the
// seven digits, the sign and the line's other bytes: a table gives, for
// each place of the point (before_point, -6 to 7) and count of digits
// kept (1 to 7), where each byte of the line comes from and its length.
// The same line lay_out<true> forms, in about half the instructions.
namespace shuffled {

constexpr std::uint8_t kSign = 7, kPoint = 8, kZero = 9, kBlank = 10, kCr = 11, kLf = 12;
constexpr std::uint8_t kNothing = 0x80;  // a zero byte
// Lanes 8 to 15 of the vector: ".", "0", " ", CR, LF.
constexpr std::uint64_t kHighLanes = 0x0A0D20302EULL;

constexpr int index(int before_point, int n) { return (before_point + 6) * 8 + n; }

struct Layouts {
  alignas(16) std::uint8_t lanes[14 * 8][16];
  std::uint8_t length[14 * 8];
};

constexpr Layouts kLayouts = [] {
  Layouts t{};
  for (int before_point = -6; before_point <= 7; ++before_point) {
    for (int n = 1; n <= 7; ++n) {
      const int at = index(before_point, n);
      for (std::uint8_t& lane : t.lanes[at]) lane = kNothing;
      if (n - before_point > 7) continue;  // the exponent form
      int pos = 0;
      t.lanes[at][pos++] = kSign;
      if (before_point >= n) {
        for (int i = 0; i < before_point; ++i) t.lanes[at][pos++] = static_cast<std::uint8_t>(i);
      } else if (before_point > 0) {
        for (int i = 0; i < before_point; ++i) t.lanes[at][pos++] = static_cast<std::uint8_t>(i);
        t.lanes[at][pos++] = kPoint;
        for (int i = before_point; i < n; ++i) t.lanes[at][pos++] = static_cast<std::uint8_t>(i);
      } else {
        t.lanes[at][pos++] = kPoint;
        for (int i = 0; i < -before_point; ++i) t.lanes[at][pos++] = kZero;
        for (int i = 0; i < n; ++i) t.lanes[at][pos++] = static_cast<std::uint8_t>(i);
      }
      t.lanes[at][pos++] = kBlank;
      t.lanes[at][pos++] = kCr;
      t.lanes[at][pos++] = kLf;
      t.length[at] = static_cast<std::uint8_t>(pos);
    }
  }
  return t;
}();

__attribute__((target("ssse3"))) void lines(const float* values, std::size_t count,
                                            NumberLine* lines, std::uint8_t* sizes) {
  for (std::size_t i = 0; i < count; ++i) {
    const float value = values[i];
    char* out = lines[i].bytes;
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    const std::uint32_t biased = (bits >> 23) & 0xFF;
    if (biased - kFirstDirect > kLastDirect - kFirstDirect) [[unlikely]] {
      sizes[i] = static_cast<std::uint8_t>(form_other<true>(value, out));
      continue;
    }
    int p;
    const std::uint32_t digits7 = direct_digits(bits, biased, p);
    const bool negative = (bits >> 31) != 0;
    // The place of the point is that of the last of the seven digits, 10^-p.
    const int before_point = 7 - p;
    if (digits7 == 10000000) [[unlikely]] {  // a carry into a new leading digit
      sizes[i] = static_cast<std::uint8_t>(lay_out_carried<true>(negative, digits7, -p, out));
      continue;
    }
    const std::uint64_t seven = seven_bytes(digits7);
    const int n = kept_digits(seven);
    if (n - before_point > 7) [[unlikely]] {  // the exponent form
      sizes[i] = static_cast<std::uint8_t>(lay_out<true>(negative, digits7, -p, out));
      continue;
    }
    const int at = index(before_point, n);
    const __m128i bytes = _mm_set_epi64x(
        static_cast<long long>(kHighLanes),
        static_cast<long long>(seven | std::uint64_t{negative ? 0x2Du : 0x20u} << 56));  // - or blank
    const __m128i order = _mm_load_si128(reinterpret_cast<const __m128i*>(kLayouts.lanes[at]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(bytes, order));
    sizes[i] = kLayouts.length[at];
  }
}

}  // namespace shuffled
#endif

}  // namespace

std::size_t format_number_into(float value, char* out) {
  char block[kMaxNumberLineLength];
  const std::size_t n = form_into_block<false>(value, block);
  std::memcpy(out, block, n);
  return n;
}

std::size_t format_number_line_into(float value, char* out) {
  return form_into_block<true>(value, out);
}

void format_number_lines(const float* values, std::size_t count, NumberLine* lines,
                         std::uint8_t* sizes) {
#if defined(__x86_64__)
  // What the processor offers, asked once; never changes.
  static const bool has_shuffle = __builtin_cpu_supports("ssse3");
  if (has_shuffle) {
    shuffled::lines(values, count, lines, sizes);
    return;
  }
#endif
  for (std::size_t i = 0; i < count; ++i) {
    sizes[i] = static_cast<std::uint8_t>(form_into_block<true>(values[i], lines[i].bytes));
  }
}

Text format_number(float value) {
  char form[kMaxNumberFormLength];
  return Text(form, format_number_into(value, form));
}

}  // namespace unitlearn
