// The ordering at the end of every step: Lexicon::order and its parts, and
// the rule that calls it.
#include "engine/lexicon_order.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "base/check_point.h"
#include "engine/changed_slots.h"
#include "engine/counted_loop.h"
#include "engine/far_moves.h"
#include "engine/lighter_slot.h"
#include "engine/lowered_units.h"

namespace unitlearn {

namespace {

// The ordering's sort key of a positive weight in `slot`: keys in
// increasing order are weights in decreasing order, equal weights by slot.
// The bits of a positive single grow with its value.
std::uint64_t order_key(float weight, long slot) {
  std::uint32_t bits = std::bit_cast<std::uint32_t>(weight);
  return (static_cast<std::uint64_t>(~bits) << 32) | static_cast<std::uint32_t>(slot);
}

long slot_of_key(std::uint64_t key) { return static_cast<long>(key & 0xFFFFFFFFu); }

// Every record of slots low to high learns its slot, four slots at a
// time: the far moves' renumbering when they pass few slots.
void renumber(int* __restrict slots, const int* __restrict records, std::size_t low,
              std::size_t high) {
  std::size_t k = low;
  for (; k + 3 <= high; k += 4) {
    const int r0 = records[k], r1 = records[k + 1], r2 = records[k + 2], r3 = records[k + 3];
    slots[r0] = static_cast<int>(k);
    slots[r1] = static_cast<int>(k + 1);
    slots[r2] = static_cast<int>(k + 2);
    slots[r3] = static_cast<int>(k + 3);
  }
  for (; k <= high; ++k) slots[records[k]] = static_cast<int>(k);
}

}  // namespace

void order_lexicon(Lexicon& lexicon) {
  check_break();
  long slots = counted_passes(lexicon.count);
  // The ordering reads every weight first: a count past the slots that
  // exist fails before anything moves.
  lexicon.require(slots);
  lexicon.order(slots);
}

void Lexicon::order(long last) {
  // Slots past the last ordering's must all hold units added since.
  if (in_order_ && last <= added_last_) {
    order_changed(last);
  } else {
    order_all(last);
  }
  any_changed_ = false;
  settled_fresh_ = false;
  in_order_ = true;
  ordered_count_ = static_cast<long>(count);
  added_last_ = ordered_count_;
  positive_ = true;
  positive_count_ = count;
}

void Lexicon::order_all(long last) {
  keys_.clear();
  dropped_.clear();
  for (long s = 1; s <= last; ++s) {
    float w = weights_[static_cast<std::size_t>(s)];
    if (w > 0) {
      keys_.push_back(order_key(w, s));
    } else {
      dropped_.push_back(s);
    }
  }
  // Keys are distinct (they hold the slot), so any sort gives the order of
  // a stable sort by weight.
  std::sort(keys_.begin(), keys_.end());
  order_.clear();
  for (std::uint64_t key : keys_) {
    if (static_cast<long>(order_.size()) < kLexiconKept) {
      order_.push_back(slot_of_key(key));
    } else {
      dropped_.push_back(slot_of_key(key));
    }
  }
  place_order(last);
  count = static_cast<float>(order_.size());
}

// While the order is known, the units whose weight equals its settled one
// hold their places in order, and so did the others with their settled
// weights.  Of these, a unit now lighter than before can only be too far
// forward, a heavier or added one only too far back; one as heavy as
// before is in its place.
//   1. Each lowered unit, from the back, moves back past the units that
//      belong before it (heavier ones: of equal weights, the one further
//      forward was so before).  Raised units stay put meanwhile; none that
//      a lowered unit meets has a unit behind it that belongs before the
//      lowered one; one still as heavy as its next slot was stays.
//      Afterwards the units that were not raised are in order.
//   2. Each raised or added unit, from the front, moves forward past the
//      lighter units before it, found by halving: the slots before it are
//      in order by then.
// Each move past a neighbour undoes one pair out of order, so the cost is
// the distance the units really move, and the result is the one order by
// decreasing weight in which equal weights keep their slot order.
void Lexicon::order_changed(long last) {
  long held = std::min(last, ordered_count_);
  // Nothing changed since the last ordering leaves settled_ stale: then
  // the weights are their own settled ones.
  settle();

  // Which units changed, by one vector pass over the slots held against
  // their settled weights.  A lowered unit still as heavy as the next
  // slot's settled weight stays where it is: of the units behind it only a
  // raised one can be heavier, and step 2 moves that one past it.
  lowered_.resize(static_cast<std::size_t>(held) + 32);
  raised_words_.resize(static_cast<std::size_t>(held) / 64 + 2);
  const std::size_t lowered =
      find_changed(weights_.data(), settled_.data(), held, lowered_.data(), raised_words_.data());
  raised_.clear();
  for (std::size_t word = 0; word < raised_words_.size(); ++word) {
    for (std::uint64_t bits = raised_words_[word]; bits != 0; bits &= bits - 1) {
      const std::size_t slot = word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
      raised_.push_back(slot_record_[slot]);
    }
  }
  for (long slot = held + 1; slot <= last; ++slot) {
    raised_.push_back(slot_record_[static_cast<std::size_t>(slot)]);
  }
  const std::size_t raised = raised_.size();

  // 1. The lowered units, from the back.
  move_lowered_units(weights_.data(), slot_record_.data(), record_slot_.data(), last,
                     lowered_.data(), lowered);

  // 2. The raised and added units, from the front (by unit: the first
  // step may have moved them a slot forward).  A move shifts only slots
  // before the unit's own, so each later raised unit is still where the
  // first step left it, its record's slot still right; the records passed
  // learn their slots once at the end.
  far_moves_.clear();
  for (std::size_t i = 0; i < raised; ++i) {
    long from = record_slot_[static_cast<std::size_t>(raised_[i])];
    float weight = weights_[static_cast<std::size_t>(from)];
    // The first slot before `from` holding a lighter unit, or `from`.
    const long low = first_lighter_slot(weights_.data(), from, weight);
    if (low < from) {
      far_moves_.push_back({static_cast<int>(low), static_cast<int>(from), raised_[i]});
      shift_unit(from, low);
    }
  }
  renumber_far_moves();

  // Units of weight 0 or below are last now; drop them and cut at 996.
  long kept = last;
  while (kept > 0 && !(weights_[static_cast<std::size_t>(kept)] > 0)) --kept;
  kept = std::min(kept, kLexiconKept);
  for (long k = kept + 1; k <= last; ++k) {
    retext(slot_record_[static_cast<std::size_t>(k)], Text());
  }
  count = static_cast<float>(kept);
}

// Every record moved by far_moves_ learns its slot.  Renumbering the
// slots passed costs a scattered store each; following the moves, a
// vector pass over all records for each move: the cheaper is taken.
void Lexicon::renumber_far_moves() {
  if (far_moves_.empty()) return;
  const long pass = far_moves_cost(record_slot_.size(), far_moves_.size());
  // The longest move alone passes no more slots than all together: it
  // decides most steps without merging the spans.
  long longest = 0;
  for (const FarMove& move : far_moves_) longest = std::max<long>(longest, move.from - move.to + 1);
  if (pass >= longest) {
    // The spans passed, merged where they meet (the far moves' spans
    // overlap: they end near the same slots).
    spans_.clear();
    for (const FarMove& move : far_moves_) spans_.push_back({move.to, move.from});
    std::sort(spans_.begin(), spans_.end(),
              [](const SlotSpan& a, const SlotSpan& b) { return a.low < b.low; });
    std::size_t merged = 0;
    for (std::size_t i = 1; i < spans_.size(); ++i) {
      if (spans_[i].low <= spans_[merged].high + 1) {
        spans_[merged].high = std::max(spans_[merged].high, spans_[i].high);
      } else {
        spans_[++merged] = spans_[i];
      }
    }
    spans_.resize(merged + 1);
    long passed = 0;
    for (const SlotSpan& span : spans_) passed += span.high - span.low + 1;
    if (pass >= passed) {
      for (const SlotSpan& span : spans_) {
        renumber(record_slot_.data(), slot_record_.data(), static_cast<std::size_t>(span.low),
                 static_cast<std::size_t>(span.high));
      }
      return;
    }
  }
  follow_far_moves(record_slot_.data(), record_slot_.size(), far_moves_.data(),
                   far_moves_.size());
}

// The unit of slot `from` goes to slot `to`, the units between one slot
// back; every record keeps its old slot in record_slot_, the moved unit's
// too: renumber_far_moves makes them learn their slots.
void Lexicon::shift_unit(long from, long to) {
  std::size_t f = static_cast<std::size_t>(from);
  std::size_t t = static_cast<std::size_t>(to);
  int* records = slot_record_.data();
  float* w = weights_.data();
  int record = records[f];
  float weight = w[f];
  std::size_t n = f - t;
  std::memmove(records + t + 1, records + t, n * sizeof(int));
  std::memmove(w + t + 1, w + t, n * sizeof(float));
  records[t] = record;
  w[t] = weight;
}

void Lexicon::place_order(long last) {
  // Slots 1 to last take the records of order_ and then of dropped_; the
  // leading slots that keep their record are left alone.
  long kept = static_cast<long>(order_.size());
  long first = 1;
  while (first <= kept && order_[static_cast<std::size_t>(first - 1)] == first) ++first;
  moved_records_.clear();
  moved_weights_.clear();
  for (long k = first; k <= last; ++k) {
    long from = k <= kept ? order_[static_cast<std::size_t>(k - 1)]
                          : dropped_[static_cast<std::size_t>(k - kept - 1)];
    moved_records_.push_back(slot_record_[static_cast<std::size_t>(from)]);
    moved_weights_.push_back(weights_[static_cast<std::size_t>(from)]);
  }
  for (long k = first; k <= last; ++k) {
    int record = moved_records_[static_cast<std::size_t>(k - first)];
    slot_record_[static_cast<std::size_t>(k)] = record;
    weights_[static_cast<std::size_t>(k)] = moved_weights_[static_cast<std::size_t>(k - first)];
    record_slot_[static_cast<std::size_t>(record)] = static_cast<int>(k);
  }
  // A dropped unit's text leaves the indexes, so that lookups and
  // interference meet only the units that may count.
  for (long k = kept + 1; k <= last; ++k) {
    retext(slot_record_[static_cast<std::size_t>(k)], Text());
  }
}

}  // namespace unitlearn
