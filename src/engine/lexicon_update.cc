// The rules that change weights within a step: the decay of every unit
// (Lexicon::lose_everywhere), the unit of each pass with its interference
// (Lexicon::interfere), and the whole percept.
#include "engine/lexicon_update.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "base/check_point.h"
#include "base/failure.h"
#include "base/line_aligned.h"
#include "base/single.h"
#include "engine/counted_loop.h"
#include "engine/text_table.h"

namespace unitlearn {

namespace {

// A matched text cut at each "/" fills a split table of slots 1 to 20.
constexpr long kUnitPartSlots = 20;

constexpr float kLargestSingle = std::numeric_limits<float>::max();

// The bits of a single's magnitude: more than the largest single's for an
// infinity or a NaN (the bits of a magnitude grow with it).
inline std::uint32_t magnitude_bits(float v) {
  return std::bit_cast<std::uint32_t>(v) & 0x7FFFFFFFu;
}

// Every weight of w[0 .. n) loses `amount`, one rounded single
// subtraction each (the same single as the extended difference rounded
// once), and `settled` takes the results too; false when a result of
// w[1 .. n) is not finite.  Built for each vector width the machine may
// have, picked when the program starts: the arithmetic is the same in every
// width.  The check is a running largest magnitude (two vector operations a
// block, where a compare and a mask took four; measured 12% off the pass).
//
// The pass starts at w[0] (which the caller puts back), so that with both
// arrays on a cache line no vector access straddles two lines.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
__attribute__((target_clones("avx512f", "avx2", "default")))
#endif
bool subtract_from_all(float* __restrict w_in, float* __restrict settled_in, long n, float amount) {
  float* __restrict w = static_cast<float*>(__builtin_assume_aligned(w_in, kCacheLine));
  float* __restrict settled =
      static_cast<float*>(__builtin_assume_aligned(settled_in, kCacheLine));
  const std::uint32_t finite_limit = std::bit_cast<std::uint32_t>(kLargestSingle);
  std::uint32_t largest = 0;
  for (long k = 0; k < n; ++k) {
    const float v = w[k] - amount;
    w[k] = v;
    settled[k] = v;
    largest = std::max(largest, magnitude_bits(v));
  }
  if (largest <= finite_limit) [[likely]] return true;
  // Slot 0's result alone may be the one: look again without it.
  largest = 0;
  for (long k = 1; k < n; ++k) largest = std::max(largest, magnitude_bits(w[k]));
  return largest <= finite_limit;
}

}  // namespace

// Each loop of the rules below runs over slots 1 to a bound that may lie
// past the slots that exist (only a count set from outside does that): the
// slots that exist are handled, then the loop's next slot fails with 9.

// Decay.

void Lexicon::lose_everywhere(long last, float amount) {
  // A loss shared by every unit keeps their order (a >= b gives
  // a - d >= b - d once rounded), unless it reaches only some of them or
  // comes after changes the next ordering would judge by the weights before.
  if (last != ordered_count_ || any_changed_) in_order_ = false;
  positive_ = false;
  if (last < 1) return;
  // The weights as the decay leaves them are those the next ordering
  // judges changes by.
  settled_fresh_ = true;
  // Slot 0 goes through the pass and is put back: it is not decayed.
  const float slot_0 = weights_[0];
  const float settled_0 = settled_[0];
  const bool finite = subtract_from_all(weights_.data(), settled_.data(), last + 1, amount);
  weights_[0] = slot_0;
  settled_[0] = settled_0;
  if (!finite) [[unlikely]] raise_failure(FailureCode::kOverflow);
}

void apply_decay(Lexicon& lexicon, float decay) {
  if (!(lexicon.count > 0)) return;
  check_break();
  long slots = counted_passes(lexicon.count);
  lexicon.lose_everywhere(lexicon.existing(slots), decay);
  lexicon.require(slots);
}

// The unit of a pass, and its interference.

namespace {

// A posting's record: itself in a list of records alone.
inline int record_of(int record) { return record; }
template <typename Posting>
int record_of(const Posting& posting) {
  return posting.record;
}

// The slots of the records of `records[0 .. n)` (other than the one of
// posting `skipped`, within 1 to `top`) take losses(weight, posting k),
// made of rounded single subtractions.  False when a result is not finite.
// The matched unit is passed over by its place in the list, not by
// comparing every slot with its own.  The check is a compare and a branch
// never taken, with nothing carried from one posting to the next.
template <typename Held, typename Losses>
bool lose_each(const Held* records, std::size_t n, std::size_t skipped,
               const int* __restrict slot_of, float* __restrict w, std::size_t top,
               Losses&& losses) {
  bool finite = true;
  auto lose = [&](std::size_t k, std::size_t end) {
    for (; k != end; ++k) {
      // Slots 1 to top by one unsigned test: slot 0 wraps past the top.
      const std::size_t slot = static_cast<std::size_t>(slot_of[record_of(records[k])]);
      if (slot - 1 >= top) continue;
      float& weight = w[slot];
      const float after = losses(weight, records[k]);
      weight = after;
      // Also false for a NaN.
      if (!(std::fabs(after) <= kLargestSingle)) [[unlikely]] finite = false;
    }
  };
  if (skipped < n) {
    lose(0, skipped);
    lose(skipped + 1, n);
  } else {
    lose(0, n);
  }
  return finite;
}

}  // namespace

// Each loss of a slot subtracts the same amount, rounded on its own, so
// the losses may come item by item: the same subtractions in any grouping
// give the same single.  Nothing is marked: the ordering finds the changed
// weights by comparing them with the settled ones.
bool Lexicon::lose_by_postings(int item, int times, const ItemUse* matched_use, long last,
                               float amount) {
  if (last < 1) return true;
  const std::size_t i = static_cast<std::size_t>(item);
  const int* slot_of = record_slot_.data();
  float* w = weights_.data();
  const std::size_t top = static_cast<std::size_t>(last);
  // The matched unit's own posting, in the list its count puts it in.
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t skip_once = kNone;
  std::size_t skip_repeated = kNone;
  if (matched_use != nullptr) {
    (matched_use->times == 1 ? skip_once : skip_repeated) =
        static_cast<std::size_t>(matched_use->posting);
  }
  const ItemPostings& postings = postings_[i];
  // Nearly always the matched text holds the item once, and so does each
  // text of its postings: one loss each.
  auto once = [amount](float before, int) { return before - amount; };
  // Otherwise `losses` losses, two at least (the matched text holds the
  // item more than once, or the posting's text does), more rare: two
  // rounded subtractions, then one for each loss past two.
  auto counted = [amount](float before, int losses) {
    float after = before - amount;
    after = after - amount;
    for (int n = losses - 2; n > 0; --n) after = after - amount;
    return after;
  };
  const std::size_t held_once = postings.once.size();
  bool finite;
  if (times == 1) {
    finite = lose_each(postings.once.data(), held_once, skip_once, slot_of, w, top, once);
  } else {
    finite = lose_each(postings.once.data(), held_once, skip_once, slot_of, w, top,
                       [&counted, times](float before, int) { return counted(before, times); });
  }
  // Most items have no text holding them more than once.
  if (!postings.repeated.empty()) {
    finite &= lose_each(postings.repeated.data(), postings.repeated.size(), skip_repeated,
                        slot_of, w, top, [&counted, times](float before, const Posting& p) {
                          return counted(before, times * p.times);
                        });
  }
  return finite;
}

void Lexicon::interfere(long matched, long last, float amount) {
  const Record& m =
      records_[static_cast<std::size_t>(slot_record_[checked(matched, std::source_location::current())])];
  // Twenty "/" or more: the split would pass the table's last slot.
  if (m.slashes >= kUnitPartSlots) [[unlikely]] raise_failure(FailureCode::kSubscriptRange);
  // The part after the last "/" (all of a text without one) meets the
  // equal items of other texts like any item of the matched text.
  // Nearly every unit ends in "/": its rest is empty, whose hash is known.
  static const std::uint64_t empty_hash = text_hash(std::string_view());
  std::string_view text = m.text;
  std::string_view rest;
  std::uint64_t rest_hash = empty_hash;
  if (text.empty() || text.back() != '/') {
    std::size_t slash = text.rfind('/');
    rest = slash == std::string_view::npos ? text : text.substr(slash + 1);
    rest_hash = text_hash(rest);
  }
  int rest_item = items_.find(rest, rest_hash);
  bool rest_counted = false;
  bool finite = true;
  // Weights may change below (whether one does is not looked at: to say
  // so when none did costs the next ordering nothing).
  settle();
  any_changed_ = true;
  positive_ = false;
  for (const ItemUse& use : m.items) {
    int times = use.times;
    if (use.item == rest_item) {
      ++times;
      rest_counted = true;
    }
    finite &= lose_by_postings(use.item, times, &use, last, amount);
  }
  if (rest_item != TextTable::kNone && !rest_counted) {
    finite &= lose_by_postings(rest_item, 1, nullptr, last, amount);
  }
  if (!finite) [[unlikely]] raise_failure(FailureCode::kOverflow);
}

void learn_matched_unit(PerceptScan& scan, StreamWindow& stream, Lexicon& lexicon,
                        const LearningParameters& parameters) {
  long matched = whole(scan.match_index);
  lexicon.add_to_weight(matched, parameters.match_bonus);
  stream.cursor = scan.prefix_end(whole(scan.match_length));
  const std::size_t size_before = scan.percept_text.size();
  append(scan.percept_text, lexicon.unit(matched));
  lexicon.join(matched, size_before);
  check_break();
  long slots = counted_passes(lexicon.count);
  lexicon.interfere(matched, lexicon.existing(slots), parameters.interference);
  lexicon.require(slots);
}

void learn_single_item(PerceptScan& scan, StreamWindow& stream, Lexicon& lexicon,
                       const LearningParameters& parameters) {
  const std::string_view item = scan.prefix(1);
  const std::uint64_t hash = text_hash(item);
  // A slot holding the item, for the joined percept's items.
  long holding = 0;
  if (lexicon.count > 0) {
    // No threshold here: every equal slot is reinforced, however weak.
    long slots = counted_passes(lexicon.count);
    lexicon.for_each_slot_holding(item, hash, lexicon.existing(slots), [&](long k) {
      lexicon.add_to_weight(k, parameters.repeat_bonus);
      holding = k;
    });
    lexicon.require(slots);
  }
  if (holding == 0) {
    lexicon.add_unit(Text(item), parameters.new_weight, hash);
    holding = whole(lexicon.count);
  }
  stream.cursor = scan.prefix_end(1);
  if (scan.percept_text.size() + item.size() > kMaxTextLength) [[unlikely]] {
    raise_failure(FailureCode::kIllegalCall);
  }
  const std::size_t size_before = scan.percept_text.size();
  scan.percept_text += item;
  lexicon.join(holding, size_before);
}

void learn_full_percept(PerceptScan& scan, Lexicon& lexicon,
                        const LearningParameters& parameters) {
  if (!(scan.units_taken > 1)) return;
  learn_full_percept(scan, lexicon, parameters, text_hash(scan.percept_text));
}

void learn_full_percept(PerceptScan& scan, Lexicon& lexicon,
                        const LearningParameters& parameters, std::uint64_t hash) {
  if (!(scan.units_taken > 1)) return;
  if (lexicon.count > 0) {
    // The search stops at the first equal slot: only that one is
    // reinforced.  A count that is never met (not whole) lets it run on
    // through every slot that exists.
    scan.match_found = false;
    long last = search_end(lexicon.count);
    long first = 0;
    lexicon.for_each_slot_holding(scan.percept_text, hash,
                                  lexicon.existing(last), [&first](long k) {
                                    if (first == 0) first = k;
                                  });
    if (first > 0) {
      scan.match_found = true;
      scan.search_slot = static_cast<float>(first);
    } else {
      lexicon.require(last);
      scan.search_slot = static_cast<float>(last);
    }
  }
  if (scan.match_found && lexicon.count > 0) {
    lexicon.add_to_weight(whole(scan.search_slot), parameters.repeat_bonus);
  } else {
    lexicon.add_unit(scan.percept_text, parameters.new_weight, hash);
  }
}

}  // namespace unitlearn
