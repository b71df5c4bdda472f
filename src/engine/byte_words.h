// Bytes looked for eight at a time: a word of eight bytes (the first
// lowest, as a little-endian load makes it) searched without a loop, so that
// finding the end of a short item takes no branch on its length.
#ifndef UNITLEARN_ENGINE_BYTE_WORDS_H_
#define UNITLEARN_ENGINE_BYTE_WORDS_H_

#include <bit>
#include <cstdint>
#include <cstring>

namespace unitlearn {

// The first 8 bytes at `bytes`, the first lowest.  REQUIRES: 8 readable bytes.
inline std::uint64_t load_word(const char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, 8);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

// The offset of the first byte equal to `byte` among the 8 bytes of `word`,
// or 8 when none is.  The borrows of the zero-byte test run only upwards,
// so the lowest byte it marks is the first one equal.
inline unsigned first_byte(std::uint64_t word, unsigned char byte) {
  const std::uint64_t x = word ^ (0x0101010101010101ull * byte);
  const std::uint64_t marked = (x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull;
  return marked == 0 ? 8u : static_cast<unsigned>(std::countr_zero(marked)) / 8;
}

}  // namespace unitlearn

#endif  // UNITLEARN_ENGINE_BYTE_WORDS_H_
