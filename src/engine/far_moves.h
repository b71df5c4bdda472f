// The records' slots after the ordering's far moves, by one vector pass
// over the slots of all records instead of a store for every slot passed.
#ifndef UNITLEARN_ENGINE_FAR_MOVES_H_
#define UNITLEARN_ENGINE_FAR_MOVES_H_

#include <cstddef>

namespace unitlearn {

// The unit of slot `from` (its record `record`) went forward to slot
// `to`, and the units of slots to to from - 1 one slot back.
struct FarMove {
  int to;
  int from;
  int record;
};

// Given in slot_of[0 .. size) each record's slot before the moves, each
// record's slot after them, the moves made in turn: the record of a move
// goes to its `to`, a record in a slot from `to` to from - 1 one slot
// back, any other stays.  The moved records' entries are not read.
// REQUIRES: slot_of is a record's slot for each record (no two alike);
// for every move, 0 <= to < from and `record` < size is the record in
// slot `from` after the moves before it.
void follow_far_moves(int* slot_of, std::size_t size, const FarMove* moves, std::size_t count);

// What follow_far_moves costs for `count` moves over `size` records, in
// scattered stores (the cost of renumbering one slot passed), so that the
// ordering takes the cheaper: a vector pass over 16 records costs about two
// (measured on a full lexicon: a move's pass as much as renumbering 130
// slots, where a new unit passes about 350); the plain form more than a
// move could pass, so it is never taken over renumbering.
long far_moves_cost(std::size_t size, std::size_t count);

// follow_far_moves in each form, for the tests: the plain form runs
// anywhere; the vector form only where the machine has AVX-512
// (has_avx512() in changed_slots.h).
void follow_far_moves_plain(int* slot_of, std::size_t size, const FarMove* moves,
                            std::size_t count);
void follow_far_moves_avx512(int* slot_of, std::size_t size, const FarMove* moves,
                             std::size_t count);

}  // namespace unitlearn

#endif  // UNITLEARN_ENGINE_FAR_MOVES_H_
