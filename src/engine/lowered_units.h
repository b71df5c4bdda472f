// The first part of an ordering of changed units: each lowered unit moves
// back past the heavier units after it, from the back.
#ifndef UNITLEARN_ENGINE_LOWERED_UNITS_H_
#define UNITLEARN_ENGINE_LOWERED_UNITS_H_

#include <cstddef>

namespace unitlearn {

// For i from n - 1 down to 0, the unit of slot lowered[i] goes back past
// the run of units after it that are heavier (weight >) and lie within
// slots up to `last`; the units it passes move one slot forward.  Each
// move sees the slots as the moves before it left them.  weights and
// records are by slot, slots by record: every record whose slot changed
// learns it.  Nothing past slot `last` is read or written.
// REQUIRES: lowered is increasing, each within 1 to last; weights and
// records hold slots 0 to last.
void move_lowered_units(float* weights, int* records, int* slots, long last, const int* lowered,
                        std::size_t n);

// move_lowered_units in each form, for the tests: the plain form runs
// anywhere; the AVX2 form only where has_avx2() (changed_slots.h).
void move_lowered_units_plain(float* weights, int* records, int* slots, long last,
                              const int* lowered, std::size_t n);
void move_lowered_units_avx2(float* weights, int* records, int* slots, long last,
                             const int* lowered, std::size_t n);

}  // namespace unitlearn

#endif  // UNITLEARN_ENGINE_LOWERED_UNITS_H_
