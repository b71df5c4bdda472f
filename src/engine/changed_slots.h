// The units whose weight changed since the last ordering, found by
// comparing every weight with the one the ordering (and the decay after it)
// left, a block of slots at a time.
#ifndef UNITLEARN_ENGINE_CHANGED_SLOTS_H_
#define UNITLEARN_ENGINE_CHANGED_SLOTS_H_

#include <cstddef>
#include <cstdint>

namespace unitlearn {

// Over slots 1 to `held`, by the weights `w` against the settled ones `s`:
//   lowered  w[k] < s[k], unless the unit stays (k == held, or w[k] >=
//            s[k + 1]: no unit behind it that was not raised can be heavier
//            now, as none is heavier than it was): k goes to lowered[], in
//            increasing order;
//   raised   w[k] > s[k]: bit k % 64 of raised_words[k / 64].
// Returns the number of lowered slots.  REQUIRES: held >= 0; the settled
// weights of slots 1 to held do not increase from slot to slot (the last
// ordering left them so, and a decay of all keeps them so); w and s
// readable up to slot held + 16; lowered has room for held + 32 slots (a
// block's slots are stored whole); raised_words has held / 64 + 2 words,
// all of which are written.
std::size_t find_changed(const float* w, const float* s, long held, int* lowered,
                         std::uint64_t* raised_words);

// find_changed in each width, for the tests: the plain form runs anywhere;
// the others only where the machine has their vectors (has_avx2(),
// has_avx512()).
std::size_t find_changed_plain(const float* w, const float* s, long held, int* lowered,
                               std::uint64_t* raised_words);
std::size_t find_changed_avx2(const float* w, const float* s, long held, int* lowered,
                              std::uint64_t* raised_words);
std::size_t find_changed_avx512(const float* w, const float* s, long held, int* lowered,
                                std::uint64_t* raised_words);
bool has_avx2();
bool has_avx512();

}  // namespace unitlearn

#endif  // UNITLEARN_ENGINE_CHANGED_SLOTS_H_
