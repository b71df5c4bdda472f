// The first lighter slot, by halving or by a vector scan.
#include "engine/lighter_slot.h"

#include <bit>
#include <cstdint>

#include "engine/changed_slots.h"

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define UNITLEARN_LIGHTER_SLOT_X86 1
#endif

namespace unitlearn {

long first_lighter_slot_halving(const float* w, long from, float weight) {
  // The slot lies in low to low + size, and the slots before low are
  // heavier.  The halving takes as many rounds for every unit of one
  // `from`, and each round's choice is a select, not a branch.
  long low = 1;
  long size = from - 1;
  while (size > 1) {
    long half = size / 2;
    const bool heavier = !(w[low + half - 1] < weight);
    low += half & -static_cast<long>(heavier);
    size -= half;
  }
  if (size == 1) low += static_cast<long>(!(w[low] < weight));
  return low;
}

#if defined(UNITLEARN_LIGHTER_SLOT_X86)
namespace {

// A bit for each of the slots v[0 .. 16) not lighter than x, v[0]'s the
// lowest.
__attribute__((target("avx512f"), always_inline)) inline std::uint64_t held_of_sixteen(
    const float* v, __m512 x) {
  return _mm512_cmp_ps_mask(_mm512_loadu_ps(v), x, _CMP_NLT_UQ);
}

}  // namespace

// Back from `from`, 64 slots a round and then 16, while every slot is
// lighter: the rounds do not wait on each other as the halving's do, and
// a raised unit passes about 350 slots, 6 rounds against the halving's 10
// waits.
__attribute__((target("avx512f"))) long first_lighter_slot_avx512(const float* w, long from,
                                                                   float weight) {
  const __m512 x = _mm512_set1_ps(weight);
  long end = from;  // slots end to from - 1 are lighter
  // 64 slots a round while they last: one branch for four vectors.
  while (end > 64) {
    const float* v = w + end - 64;
    const std::uint64_t held = held_of_sixteen(v, x) | held_of_sixteen(v + 16, x) << 16 |
                               held_of_sixteen(v + 32, x) << 32 |
                               held_of_sixteen(v + 48, x) << 48;
    if (held != 0) return end - 64 + (64 - std::countl_zero(held));
    end -= 64;
  }
  while (end > 16) {
    const std::uint64_t held = held_of_sixteen(w + end - 16, x);
    if (held != 0) return end - 16 + (64 - std::countl_zero(held));
    end -= 16;
  }
  // Slots 1 to end - 1, fewer than 16: slot 0 and below left out.
  const __mmask16 in_range = static_cast<__mmask16>((1u << end) - 2);
  const unsigned held = static_cast<unsigned>(
      _mm512_mask_cmp_ps_mask(in_range, _mm512_maskz_loadu_ps(in_range, w), x, _CMP_NLT_UQ));
  return held != 0 ? 32 - std::countl_zero(held) : 1;
}
#else
long first_lighter_slot_avx512(const float* w, long from, float weight) {
  return first_lighter_slot_halving(w, from, weight);
}
#endif

long first_lighter_slot(const float* w, long from, float weight) {
  // Asked once; only this function reads it.
  static const bool wide = has_avx512();
  return wide ? first_lighter_slot_avx512(w, from, weight)
              : first_lighter_slot_halving(w, from, weight);
}

}  // namespace unitlearn
