// The changed slots before an ordering, by one vector pass: the widest the
// machine has, and the plain form every machine has.
#include "engine/changed_slots.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define UNITLEARN_CHANGED_SLOTS_X86 1
#endif

namespace unitlearn {

namespace {

struct BlockMasks {
  unsigned lower;   // w < s
  unsigned higher;  // w > s
  unsigned stays;   // w >= the next slot's settled weight
};

// A block's lowered and raised slots, `width` slots from `base`: all of a
// block in the middle count; the first leaves out slot 0, the last the
// slots past held (and a lowered unit in held itself stays: no unit held
// lies behind it).
inline BlockMasks judged(BlockMasks m, long base, long held, int width) {
  if (base > 0 && base + width <= held) [[likely]] {
    return {m.lower & ~m.stays, m.higher, 0};
  }
  const long limit = held - base;
  const unsigned in_range = static_cast<unsigned>((std::uint64_t{2} << std::min<long>(limit, 31)) - 1);
  const unsigned with_next = static_cast<unsigned>((std::uint64_t{1} << std::min<long>(limit, 32)) - 1);
  const unsigned counted = in_range & (base == 0 ? ~1u : ~0u);
  return {m.lower & counted & with_next & ~m.stays, m.higher & counted, 0};
}

// Bits of 8-slot blocks, kept by block in raised_words (read as words of
// 64 slots, the lowest slot the lowest bit).
// A plain store each, not a change of the word: nothing waits on the
// block before.
inline void keep_raised(std::uint64_t* raised_words, long base, unsigned bits, int width) {
  if constexpr (std::endian::native == std::endian::little) {
    unsigned char* bytes = reinterpret_cast<unsigned char*>(raised_words) + base / 8;
    bytes[0] = static_cast<unsigned char>(bits);
    if (width == 16) bytes[1] = static_cast<unsigned char>(bits >> 8);
  } else {
    raised_words[base / 64] |= static_cast<std::uint64_t>(bits) << (base % 64);
  }
}

}  // namespace

std::size_t find_changed_plain(const float* w, const float* s, long held, int* lowered,
                               std::uint64_t* raised_words) {
  std::fill(raised_words, raised_words + held / 64 + 2, 0);
  std::size_t n = 0;
  for (long base = 0; base <= held; base += 8) {
    BlockMasks m{0, 0, 0};
#if defined(__SSE2__)
    for (int half = 0; half < 8; half += 4) {
      const __m128 wv = _mm_loadu_ps(w + base + half);
      const __m128 sv = _mm_loadu_ps(s + base + half);
      const __m128 sn = _mm_loadu_ps(s + base + half + 1);
      m.lower |= static_cast<unsigned>(_mm_movemask_ps(_mm_cmplt_ps(wv, sv))) << half;
      m.higher |= static_cast<unsigned>(_mm_movemask_ps(_mm_cmpgt_ps(wv, sv))) << half;
      m.stays |= static_cast<unsigned>(_mm_movemask_ps(_mm_cmpge_ps(wv, sn))) << half;
    }
#else
    for (int j = 0; j < 8; ++j) {
      const float* wk = w + base + j;
      const float* sk = s + base + j;
      m.lower |= static_cast<unsigned>(wk[0] < sk[0]) << j;
      m.higher |= static_cast<unsigned>(wk[0] > sk[0]) << j;
      m.stays |= static_cast<unsigned>(wk[0] >= sk[1]) << j;
    }
#endif
    const BlockMasks b = judged(m, base, held, 8);
    keep_raised(raised_words, base, b.higher, 8);
    for (unsigned j = 0; j < 8; ++j) {
      lowered[n] = static_cast<int>(base + j);
      n += (b.lower >> j) & 1;
    }
  }
  return n;
}

#if defined(UNITLEARN_CHANGED_SLOTS_X86)
namespace {

// For each 8-bit mask, the positions of its bits in the low bytes.
constexpr std::array<std::uint64_t, 256> kBitPositions = [] {
  std::array<std::uint64_t, 256> table{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    std::uint64_t positions = 0;
    unsigned n = 0;
    for (unsigned bit = 0; bit < 8; ++bit) {
      if ((mask >> bit) & 1) positions |= static_cast<std::uint64_t>(bit) << (8 * n++);
    }
    table[mask] = positions;
  }
  return table;
}();

}  // namespace

__attribute__((target("avx2,popcnt"))) std::size_t find_changed_avx2(
    const float* w, const float* s, long held, int* lowered, std::uint64_t* raised_words) {
  std::fill(raised_words, raised_words + held / 64 + 2, 0);
  std::size_t n = 0;
  for (long base = 0; base <= held; base += 8) {
    const __m256 wv = _mm256_loadu_ps(w + base);
    const __m256 sv = _mm256_loadu_ps(s + base);
    const __m256 sn = _mm256_loadu_ps(s + base + 1);
    const BlockMasks m{
        static_cast<unsigned>(_mm256_movemask_ps(_mm256_cmp_ps(wv, sv, _CMP_LT_OQ))),
        static_cast<unsigned>(_mm256_movemask_ps(_mm256_cmp_ps(wv, sv, _CMP_GT_OQ))),
        static_cast<unsigned>(_mm256_movemask_ps(_mm256_cmp_ps(wv, sn, _CMP_GE_OQ)))};
    const BlockMasks b = judged(m, base, held, 8);
    keep_raised(raised_words, base, b.higher, 8);
    // The block's lowered slots, packed by the table, stored whole.
    const __m128i positions = _mm_cvtsi64_si128(static_cast<long long>(kBitPositions[b.lower]));
    const __m256i slots = _mm256_add_epi32(_mm256_cvtepu8_epi32(positions),
                                           _mm256_set1_epi32(static_cast<int>(base)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lowered + n), slots);
    n += static_cast<std::size_t>(std::popcount(b.lower));
  }
  return n;
}

// One block of find_changed_avx512, given its settled weights and the
// next slots' (sv, sn): its masks stay in mask registers and its slots are
// counted up in a register (moving masks out and broadcasting the base
// crowd the one unit that compares and packs); only a block at an edge
// (`Edge`) is judged by judged().  Within the edges a unit lighter than the
// next slot's settled weight is lighter than its own (the settled weights
// do not increase), so that two compares do for three.
template <bool Edge>
__attribute__((target("avx512f,popcnt"), always_inline)) inline void avx512_block(
    const float* w, __m512 sv, __m512 sn, long held, long base, int* lowered,
    std::uint64_t* raised_words, __m512i& slots, std::size_t& n) {
  const __m512 wv = _mm512_loadu_ps(w + base);
  __mmask16 higher = _mm512_cmp_ps_mask(wv, sv, _CMP_GT_OQ);
  __mmask16 moving;
  if constexpr (Edge) {
    const __mmask16 lower = _mm512_cmp_ps_mask(wv, sv, _CMP_LT_OQ);
    // Lowered and not staying: not as heavy as the next settled weight.
    moving = _mm512_mask_cmp_ps_mask(lower, wv, sn, _CMP_NGE_UQ);
    const BlockMasks b =
        judged({lower, higher, static_cast<unsigned>(lower & ~moving)}, base, held, 16);
    moving = static_cast<__mmask16>(b.lower);
    higher = static_cast<__mmask16>(b.higher);
  } else {
    moving = _mm512_cmp_ps_mask(wv, sn, _CMP_LT_OQ);
  }
  keep_raised(raised_words, base, higher, 16);
  // The block's lowered slots, packed in a register, stored whole.
  _mm512_storeu_si512(lowered + n, _mm512_maskz_compress_epi32(moving, slots));
  n += static_cast<std::size_t>(std::popcount(static_cast<unsigned>(moving)));
  slots = _mm512_add_epi32(slots, _mm512_set1_epi32(16));
}

__attribute__((target("avx512f,popcnt"))) std::size_t find_changed_avx512(
    const float* w, const float* s, long held, int* lowered, std::uint64_t* raised_words) {
  std::fill(raised_words, raised_words + held / 64 + 2, 0);
  std::size_t n = 0;
  __m512i slots = _mm512_set_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  // The first block and the last ones apart, so that the loop between
  // keeps no edge to test.
  avx512_block<true>(w, _mm512_loadu_ps(s), _mm512_loadu_ps(s + 1), held, 0, lowered,
                     raised_words, slots, n);
  long base = 16;
  // Between, each block's next settled weights are its own shifted by one
  // slot with the next block's first: a load one slot off would cross a
  // cache line every time.  The next block's slots lie within held + 15.
  if (base + 16 <= held) {
    __m512 sv = _mm512_loadu_ps(s + base);
    for (; base + 16 <= held; base += 16) {
      const __m512 next = _mm512_loadu_ps(s + base + 16);
      // (The zero-masked form: GCC 12 warns falsely on the plain one.)
      const __m512 sn = _mm512_castsi512_ps(_mm512_maskz_alignr_epi32(
          0xFFFF, _mm512_castps_si512(next), _mm512_castps_si512(sv), 1));
      avx512_block<false>(w, sv, sn, held, base, lowered, raised_words, slots, n);
      sv = next;
    }
  }
  for (; base <= held; base += 16) {
    avx512_block<true>(w, _mm512_loadu_ps(s + base), _mm512_loadu_ps(s + base + 1), held, base,
                       lowered, raised_words, slots, n);
  }
  return n;
}
#endif

#if defined(UNITLEARN_CHANGED_SLOTS_X86)
bool has_avx2() {
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
}
bool has_avx512() {
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("popcnt");
}
#else
bool has_avx2() { return false; }
bool has_avx512() { return false; }
std::size_t find_changed_avx2(const float* w, const float* s, long held, int* lowered,
                              std::uint64_t* raised_words) {
  return find_changed_plain(w, s, held, lowered, raised_words);
}
std::size_t find_changed_avx512(const float* w, const float* s, long held, int* lowered,
                                std::uint64_t* raised_words) {
  return find_changed_plain(w, s, held, lowered, raised_words);
}
#endif

std::size_t find_changed(const float* w, const float* s, long held, int* lowered,
                         std::uint64_t* raised_words) {
  // The widest vectors the machine has, asked once; only this function
  // reads it.
  static const int width = has_avx512() ? 16 : has_avx2() ? 8 : 0;
  if (width == 16) return find_changed_avx512(w, s, held, lowered, raised_words);
  if (width == 8) return find_changed_avx2(w, s, held, lowered, raised_words);
  return find_changed_plain(w, s, held, lowered, raised_words);
}

}  // namespace unitlearn
