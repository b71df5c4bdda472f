// The records' slots after the far moves, slot by slot or 16 at a time.
#include "engine/far_moves.h"

#include <cstdint>

#include "engine/changed_slots.h"

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define UNITLEARN_FAR_MOVES_X86 1
#endif

namespace unitlearn {

namespace {

// One unsigned comparison for to <= slot < from.
bool passed_by(int slot, const FarMove& move) {
  return static_cast<std::uint32_t>(slot - move.to) <
         static_cast<std::uint32_t>(move.from - move.to);
}

// Records begin to end - 1: one slot back for each move that passes
// them.  The moved units' entries come out wrong: place_moved sets them.
void follow_passed_plain(int* slot_of, std::size_t begin, std::size_t end, const FarMove* moves,
                         std::size_t count) {
  for (std::size_t r = begin; r < end; ++r) {
    int slot = slot_of[r];
    for (std::size_t m = 0; m < count; ++m) slot += static_cast<int>(passed_by(slot, moves[m]));
    slot_of[r] = slot;
  }
}

// Each moved unit goes to its `to`, and from there back a slot for each
// later move that passes it.
void place_moved(int* slot_of, const FarMove* moves, std::size_t count) {
  for (std::size_t m = 0; m < count; ++m) {
    int slot = moves[m].to;
    for (std::size_t later = m + 1; later < count; ++later) {
      slot += static_cast<int>(passed_by(slot, moves[later]));
    }
    slot_of[static_cast<std::size_t>(moves[m].record)] = slot;
  }
}

}  // namespace

void follow_far_moves_plain(int* slot_of, std::size_t size, const FarMove* moves,
                            std::size_t count) {
  follow_passed_plain(slot_of, 0, size, moves, count);
  place_moved(slot_of, moves, count);
}

#if defined(UNITLEARN_FAR_MOVES_X86)
namespace {

// 16 records' slots after `Moves` moves.
template <int Moves>
__attribute__((target("avx512f"), always_inline)) inline __m512i follow_sixteen(
    __m512i slot, const __m512i* to, const __m512i* span) {
  const __m512i one = _mm512_set1_epi32(1);
#pragma GCC unroll 4
  for (int m = 0; m < Moves; ++m) {
    const __mmask16 passed = _mm512_cmplt_epu32_mask(_mm512_sub_epi32(slot, to[m]), span[m]);
    slot = _mm512_mask_add_epi32(slot, passed, slot, one);
  }
  return slot;
}

// `Moves` moves (1 to 4) in one pass over the records, their values held
// in registers, 16 records a round.
template <int Moves>
__attribute__((target("avx512f"))) void follow_passed_in_one_pass(int* slot_of, std::size_t size,
                                                                   const FarMove* moves) {
  if (size < 16) {
    follow_passed_plain(slot_of, 0, size, moves, Moves);
    return;
  }
  __m512i to[Moves];
  __m512i span[Moves];
#pragma GCC unroll 4
  for (int m = 0; m < Moves; ++m) {
    to[m] = _mm512_set1_epi32(moves[m].to);
    span[m] = _mm512_set1_epi32(moves[m].from - moves[m].to);
  }
  // The records past the last whole round first, as the last 16 records
  // with those before them written back unchanged (a masked store is slow
  // on some machines); the whole rounds then read them as they were.
  const std::size_t whole = size & ~static_cast<std::size_t>(15);
  if (whole < size) {
    const __m512i last = _mm512_loadu_si512(slot_of + size - 16);
    const __mmask16 past = static_cast<__mmask16>(0xFFFFu << (16 - (size - whole)));
    const __m512i followed = follow_sixteen<Moves>(last, to, span);
    _mm512_storeu_si512(slot_of + size - 16, _mm512_mask_mov_epi32(last, past, followed));
  }
  for (std::size_t r = 0; r < whole; r += 16) {
    _mm512_storeu_si512(slot_of + r,
                        follow_sixteen<Moves>(_mm512_loadu_si512(slot_of + r), to, span));
  }
}

}  // namespace

void follow_far_moves_avx512(int* slot_of, std::size_t size, const FarMove* moves,
                             std::size_t count) {
  // Four moves a pass at most (more are rare: about 1.4 a step).
  const FarMove* group = moves;
  std::size_t left = count;
  for (; left >= 4; left -= 4, group += 4) follow_passed_in_one_pass<4>(slot_of, size, group);
  switch (left) {
    case 3:
      follow_passed_in_one_pass<3>(slot_of, size, group);
      break;
    case 2:
      follow_passed_in_one_pass<2>(slot_of, size, group);
      break;
    case 1:
      follow_passed_in_one_pass<1>(slot_of, size, group);
      break;
    default:
      break;
  }
  place_moved(slot_of, moves, count);
}
#else
void follow_far_moves_avx512(int* slot_of, std::size_t size, const FarMove* moves,
                             std::size_t count) {
  follow_far_moves_plain(slot_of, size, moves, count);
}
#endif

namespace {

bool wide() {
  // Asked once; only this function reads it.
  static const bool has = has_avx512();
  return has;
}

}  // namespace

long far_moves_cost(std::size_t size, std::size_t count) {
  if (!wide()) return static_cast<long>(size * count) + 1;
  return static_cast<long>(count * (size / 16 + 1)) * 2;
}

void follow_far_moves(int* slot_of, std::size_t size, const FarMove* moves, std::size_t count) {
  if (wide()) {
    follow_far_moves_avx512(slot_of, size, moves, count);
  } else {
    follow_far_moves_plain(slot_of, size, moves, count);
  }
}

}  // namespace unitlearn
