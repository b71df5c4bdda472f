// The lowered units' moves: the plain form, and the AVX2 form, which moves
// a unit within its 8 slots by one permutation.
#include "engine/lowered_units.h"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define UNITLEARN_LOWERED_UNITS_X86 1
#endif

#include "engine/changed_slots.h"

namespace unitlearn {

namespace {

// A bit for each of w[0 .. 8) heavier than `weight`, w[0]'s the lowest.
unsigned heavier_of_eight(const float* w, float weight) {
#if defined(__SSE2__)
  const __m128 x = _mm_set1_ps(weight);
  const int low = _mm_movemask_ps(_mm_cmpgt_ps(_mm_loadu_ps(w), x));
  const int high = _mm_movemask_ps(_mm_cmpgt_ps(_mm_loadu_ps(w + 4), x));
  return static_cast<unsigned>(low | high << 4);
#else
  unsigned heavier = 0;
  for (int j = 0; j < 8; ++j) heavier |= static_cast<unsigned>(w[j] > weight) << j;
  return heavier;
#endif
}

// The unit of slot `from` goes `run` slots back (0 to 3), the units it
// passes one slot forward, and the records of slots from to from + 3 learn
// their slots.  REQUIRES: slots from to from + 4 exist.
void move_back_within_four(float* weights, int* records, int* slots, long from, int run) {
#if defined(__SSE2__)
  const __m128i at = _mm_set_epi32(3, 2, 1, 0);
  const __m128i n = _mm_set1_epi32(run);
  const __m128i passed = _mm_cmplt_epi32(at, n);   // slots taking the next one's unit
  const __m128i landing = _mm_cmpeq_epi32(at, n);  // the slot taking the lowered unit
  auto pick = [](__m128i mask, __m128i yes, __m128i no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
  };
  int* r = records + from;
  const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r));
  const __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + 1));
  const __m128i rec = pick(landing, _mm_set1_epi32(r[0]), pick(passed, r1, r0));
  float* w = weights + from;
  const __m128i w0 = _mm_castps_si128(_mm_loadu_ps(w));
  const __m128i w1 = _mm_castps_si128(_mm_loadu_ps(w + 1));
  const __m128i wv = pick(landing, _mm_castps_si128(_mm_set1_ps(w[0])), pick(passed, w1, w0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(r), rec);
  _mm_storeu_ps(w, _mm_castsi128_ps(wv));
  // The records from the register, not read back from the store just made.
  slots[_mm_cvtsi128_si32(rec)] = static_cast<int>(from);
  slots[_mm_cvtsi128_si32(_mm_shuffle_epi32(rec, 1))] = static_cast<int>(from + 1);
  slots[_mm_cvtsi128_si32(_mm_shuffle_epi32(rec, 2))] = static_cast<int>(from + 2);
  slots[_mm_cvtsi128_si32(_mm_shuffle_epi32(rec, 3))] = static_cast<int>(from + 3);
#else
  int record = records[from];
  float weight = weights[from];
  for (long k = from; k < from + run; ++k) {
    weights[k] = weights[k + 1];
    records[k] = records[k + 1];
  }
  weights[from + run] = weight;
  records[from + run] = record;
  for (long k = from; k < from + 4; ++k) slots[records[k]] = static_cast<int>(k);
#endif
}

// The one lowered unit of slot `from` goes back past the heavier units
// after it, in memory.
inline void move_back(float* weights, int* records, int* slots, long last, long from) {
  const float weight = weights[from];
  if (from + 8 <= last) {
    // Most lowered units move 0 to 3 slots: that move is made without a
    // branch on its length (the slots that keep their units are written
    // back as they were).
    const int run = std::countr_one(heavier_of_eight(weights + from + 1, weight));
    if (run < 4) {
      move_back_within_four(weights, records, slots, from, run);
      return;
    }
  }
  long to = from;
  while (to + 8 <= last) {
    const int run = std::countr_one(heavier_of_eight(weights + to + 1, weight));
    to += run;
    if (run < 8) break;
  }
  if (to + 8 > last) {
    while (to < last && weights[to + 1] > weight) ++to;
  }
  if (to == from) return;
  const int record = records[from];
  if (to - from > 16) {
    const std::size_t n = static_cast<std::size_t>(to - from);
    std::memmove(records + from, records + from + 1, n * sizeof(int));
    std::memmove(weights + from, weights + from + 1, n * sizeof(float));
    for (long k = from; k < to; ++k) slots[records[k]] = static_cast<int>(k);
  } else {
    for (long k = from; k < to; ++k) {
      weights[k] = weights[k + 1];
      records[k] = records[k + 1];
      slots[records[k]] = static_cast<int>(k);
    }
  }
  weights[to] = weight;
  records[to] = record;
  slots[record] = static_cast<int>(to);
}

}  // namespace

void move_lowered_units_plain(float* weights, int* records, int* slots, long last,
                              const int* lowered, std::size_t n) {
  for (std::size_t i = n; i-- > 0;) move_back(weights, records, slots, last, lowered[i]);
}

#if defined(UNITLEARN_LOWERED_UNITS_X86)
namespace {

// For each run of 0 to 6 slots, the lanes of 8 slots from a lowered unit's
// as its move leaves them: the lanes passed take the next lane, the lane
// after them the lowered unit's, the others keep their own.
struct alignas(32) Picks {
  int lanes[7][8];
};
constexpr Picks kPicks = [] {
  Picks p{};
  for (int run = 0; run < 7; ++run) {
    for (int lane = 0; lane < 8; ++lane) {
      p.lanes[run][lane] = lane < run ? lane + 1 : lane == run ? 0 : lane;
    }
  }
  return p;
}();

}  // namespace

// Nearly every lowered unit moves fewer than 7 slots: its 8 slots are
// read once, compared, permuted by the run's table and written back whole
// (the slots that keep their units are written as they were).
__attribute__((target("avx2,popcnt"))) void move_lowered_units_avx2(float* weights, int* records,
                                                                    int* slots, long last,
                                                                    const int* lowered,
                                                                    std::size_t n) {
  for (std::size_t i = n; i-- > 0;) {
    const long from = lowered[i];
    if (from + 7 <= last) [[likely]] {
      const __m256 w = _mm256_loadu_ps(weights + from);
      const __m256 x = _mm256_broadcast_ss(weights + from);
      // Lane 0, the unit itself, is not heavier than itself.
      const unsigned heavier =
          static_cast<unsigned>(_mm256_movemask_ps(_mm256_cmp_ps(w, x, _CMP_GT_OQ)));
      const int run = std::countr_one(heavier >> 1);
      if (run < 7) [[likely]] {
        const __m256i pick = _mm256_load_si256(reinterpret_cast<const __m256i*>(kPicks.lanes[run]));
        int* r = records + from;
        const __m256i moved = _mm256_permutevar8x32_epi32(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r)), pick);
        _mm256_storeu_ps(weights + from, _mm256_permutevar8x32_ps(w, pick));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(r), moved);
        const __m128i low = _mm256_castsi256_si128(moved);
        slots[_mm_cvtsi128_si32(low)] = static_cast<int>(from);
        slots[_mm_extract_epi32(low, 1)] = static_cast<int>(from + 1);
        slots[_mm_extract_epi32(low, 2)] = static_cast<int>(from + 2);
        slots[_mm_extract_epi32(low, 3)] = static_cast<int>(from + 3);
        if (run >= 4) [[unlikely]] {
          for (int k = 4; k <= run; ++k) slots[r[k]] = static_cast<int>(from + k);
        }
        continue;
      }
    }
    move_back(weights, records, slots, last, from);
  }
}
#else
void move_lowered_units_avx2(float* weights, int* records, int* slots, long last,
                             const int* lowered, std::size_t n) {
  move_lowered_units_plain(weights, records, slots, last, lowered, n);
}
#endif

void move_lowered_units(float* weights, int* records, int* slots, long last, const int* lowered,
                        std::size_t n) {
  // Asked once; only this function reads it.
  static const bool wide = has_avx2();
  if (wide) {
    move_lowered_units_avx2(weights, records, slots, last, lowered, n);
  } else {
    move_lowered_units_plain(weights, records, slots, last, lowered, n);
  }
}

}  // namespace unitlearn
