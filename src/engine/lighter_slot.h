// Where a raised unit goes in the ordering: the first slot before its own
// holding a lighter unit, over slots already in order.
#ifndef UNITLEARN_ENGINE_LIGHTER_SLOT_H_
#define UNITLEARN_ENGINE_LIGHTER_SLOT_H_

namespace unitlearn {

// The first slot k in 1 to from - 1 with w[k] < weight, or `from` when
// there is none.  REQUIRES: from >= 1; w[1 .. from) in decreasing order
// (equal neighbours allowed), so that the slots before the one found all
// hold at least `weight`; w readable from slot 0 (never taken as a slot).
long first_lighter_slot(const float* w, long from, float weight);

// first_lighter_slot in each form, for the tests: by halving, which runs
// anywhere; by a vector scan back from `from`, only where the machine has
// AVX-512 (has_avx512() in changed_slots.h).
long first_lighter_slot_halving(const float* w, long from, float weight);
long first_lighter_slot_avx512(const float* w, long from, float weight);

}  // namespace unitlearn

#endif  // UNITLEARN_ENGINE_LIGHTER_SLOT_H_
