#include "engine/lexicon.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/failure.h"
#include "base/single.h"

namespace unitlearn {

namespace {

// A matched text cut at each "/" fills a split table of slots 1 to 20.
constexpr long kUnitPartSlots = 20;

constexpr float kLargestSingle = std::numeric_limits<float>::max();

// The ordering's sort key of a positive weight in `slot`: keys in
// increasing order are weights in decreasing order, equal weights by slot.
// The bits of a positive single grow with its value.
std::uint64_t order_key(float weight, long slot) {
  std::uint32_t bits = std::bit_cast<std::uint32_t>(weight);
  return (static_cast<std::uint64_t>(~bits) << 32) | static_cast<std::uint32_t>(slot);
}

long slot_of_key(std::uint64_t key) { return static_cast<long>(key & 0xFFFFFFFFu); }

}  // namespace

Lexicon::Lexicon() { make_room(kLexiconSlots); }

void Lexicon::make_room(long slot, const std::source_location& where) {
  if (slot < 0) [[unlikely]] raise_failure(FailureCode::kSubscriptRange, where);
  std::size_t old_size = weights_.size();
  std::size_t size = static_cast<std::size_t>(slot) + 1;
  if (size <= old_size) return;
  slot_record_.resize(size);
  weights_.resize(size, 0.0f);
  changed_.resize(size, 0);
  records_.resize(size);
  record_slot_.resize(size);
  pair_counts_.resize(size, 0);
  // A new slot holds a new record with an empty text.
  for (std::size_t k = old_size; k < size; ++k) {
    slot_record_[k] = static_cast<int>(k);
    record_slot_[k] = static_cast<long>(k);
    index(static_cast<int>(k));
  }
}

void Lexicon::set_unit(long slot, const Text& text, float new_weight,
                       const std::source_location& where) {
  std::size_t k = checked(slot, where);
  retext(slot_record_[k], text);
  weights_[k] = new_weight;
  in_order_ = false;
}

void Lexicon::add_unit(const Text& text, float new_weight) {
  count = store(count + 1.0L);
  long slot = whole(count);
  make_room(slot);
  retext(slot_record_[static_cast<std::size_t>(slot)], text);
  weights_[static_cast<std::size_t>(slot)] = new_weight;
  mark_changed(slot);
}

void Lexicon::add_to_weight(long slot, float amount, const std::source_location& where) {
  std::size_t k = checked(slot, where);
  float sum = store(weights_[k] + static_cast<long double>(amount), where);
  if (std::bit_cast<std::uint32_t>(sum) != std::bit_cast<std::uint32_t>(weights_[k])) {
    weights_[k] = sum;
    mark_changed(slot);
  }
}

void Lexicon::lose_everywhere(long last, float amount) {
  // A loss shared by every unit keeps their order (a >= b gives
  // a - d >= b - d once rounded), unless it reaches only some of them.
  if (last != ordered_count_) in_order_ = false;
  // One rounded single subtraction gives the same single as the extended
  // difference rounded once, so the loop runs in singles, four at a time.
  using Singles = float __attribute__((vector_size(16)));
  using Bits = std::int32_t __attribute__((vector_size(16)));
  constexpr std::int32_t kExponent = 0x7F800000;  // all ones: not finite
  float* w = weights_.data();
  const Singles loss = {amount, amount, amount, amount};
  Bits not_finite = {0, 0, 0, 0};
  long k = 1;
  for (; k + 3 <= last; k += 4) {
    Singles v;
    std::memcpy(&v, w + k, sizeof v);
    v -= loss;
    std::memcpy(w + k, &v, sizeof v);
    Bits bits;
    std::memcpy(&bits, &v, sizeof bits);
    not_finite |= (bits & kExponent) == kExponent;
  }
  bool finite = (not_finite[0] | not_finite[1] | not_finite[2] | not_finite[3]) == 0;
  for (; k <= last; ++k) {
    w[k] -= amount;
    finite &= std::fabs(w[k]) <= kLargestSingle;
  }
  if (!finite) [[unlikely]] raise_failure(FailureCode::kOverflow);
}

void Lexicon::visit_postings(int item, long times, long matched, long last) {
  for (const Posting& p : postings_[static_cast<std::size_t>(item)]) {
    long slot = record_slot_[static_cast<std::size_t>(p.record)];
    if (slot < 1 || slot > last || slot == matched) continue;
    long& pairs = pair_counts_[static_cast<std::size_t>(slot)];
    if (pairs == 0) touched_.push_back(slot);
    pairs += times * p.times;
  }
}

void Lexicon::interfere(long matched, long last, float amount) {
  const Record& m =
      records_[static_cast<std::size_t>(slot_record_[checked(matched, std::source_location::current())])];
  // Twenty "/" or more: the split would pass the table's last slot.
  if (m.slashes >= kUnitPartSlots) [[unlikely]] raise_failure(FailureCode::kSubscriptRange);
  // The part after the last "/" (all of a text without one) meets the
  // equal items of other texts like any item of the matched text.
  std::string_view text = m.text;
  std::size_t slash = text.rfind('/');
  std::string_view rest = slash == std::string_view::npos ? text : text.substr(slash + 1);
  int rest_item = items_.find(rest, text_hash(rest));
  bool rest_counted = false;
  for (const ItemUse& use : m.items) {
    long times = use.times;
    if (use.item == rest_item) {
      ++times;
      rest_counted = true;
    }
    visit_postings(use.item, times, matched, last);
  }
  if (rest_item != TextTable::kNone && !rest_counted) visit_postings(rest_item, 1, matched, last);

  // Every loss of a slot subtracts the same amount, so their order does
  // not matter; each is rounded on its own.
  bool finite = true;
  for (long slot : touched_) {
    std::size_t k = static_cast<std::size_t>(slot);
    float w = weights_[k];
    for (long n = pair_counts_[k]; n > 0; --n) w = w - amount;
    pair_counts_[k] = 0;
    finite &= std::fabs(w) <= kLargestSingle;
    if (std::bit_cast<std::uint32_t>(w) != std::bit_cast<std::uint32_t>(weights_[k])) {
      weights_[k] = w;
      mark_changed(slot);
    }
  }
  touched_.clear();
  if (!finite) [[unlikely]] raise_failure(FailureCode::kOverflow);
}

void Lexicon::order(long last) {
  bool known = in_order_;
  for (long s = ordered_count_ + 1; known && s <= last; ++s) {
    known = changed_[static_cast<std::size_t>(s)] != 0;
  }
  if (known) {
    order_changed(last);
  } else {
    order_all(last);
  }
  std::fill(changed_.begin(), changed_.end(), 0);
  in_order_ = true;
  ordered_count_ = static_cast<long>(count);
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

// The slots that are not marked changed hold their units in order.  Each
// changed unit is moved past its neighbours while a neighbour belongs on
// its other side: first each to the front as far as it belongs, slot by
// slot from the front; then each to the back, slot by slot from the back.
// A move past a neighbour undoes exactly one pair out of order, so the
// result is the one order by decreasing weight in which equal weights keep
// their slot order, whatever the moves were; their cost is the distance
// the units really move.  The units added since the last ordering, past
// all others, then go each where it belongs in the order reached, found by
// halving.  Until the end record_slot_ gives where each unit was before,
// which settles equal weights.
void Lexicon::order_changed(long last) {
  moved_low_ = last + 1;
  moved_high_ = 0;
  long held = std::min(last, ordered_count_);
  for (long p = next_changed(1, held); p <= held; p = next_changed(p + 1, held)) {
    std::size_t k = static_cast<std::size_t>(p);
    float w = weights_[k];
    long old_slot = record_slot_[static_cast<std::size_t>(slot_record_[k])];
    long to = p;
    while (to > 1 && comes_after(to - 1, w, old_slot)) --to;
    if (to < p) move_unit(p, to);
  }
  for (long p = previous_changed(held); p >= 1; p = previous_changed(p - 1)) {
    std::size_t k = static_cast<std::size_t>(p);
    float w = weights_[k];
    long old_slot = record_slot_[static_cast<std::size_t>(slot_record_[k])];
    long to = p;
    while (to < held && !comes_after(to + 1, w, old_slot)) ++to;
    if (to > p) move_unit(p, to);
  }
  for (long p = held + 1; p <= last; ++p) {
    float w = weights_[static_cast<std::size_t>(p)];
    long low = 1;
    long high = p;  // the first slot before p whose unit comes after, or p
    while (low < high) {
      long middle = low + (high - low) / 2;
      if (comes_after(middle, w, p)) {
        high = middle;
      } else {
        low = middle + 1;
      }
    }
    if (low < p) move_unit(p, low);
  }
  for (long k = moved_low_; k <= moved_high_; ++k) {
    record_slot_[static_cast<std::size_t>(slot_record_[static_cast<std::size_t>(k)])] = k;
  }
  // Units of weight 0 or below are last now; drop them and cut at 996.
  long kept = last;
  while (kept > 0 && !(weights_[static_cast<std::size_t>(kept)] > 0)) --kept;
  kept = std::min(kept, kLexiconKept);
  for (long k = kept + 1; k <= last; ++k) {
    retext(slot_record_[static_cast<std::size_t>(k)], Text());
  }
  count = static_cast<float>(kept);
}

// True when the unit of `slot` belongs after a unit of `weight` that was in
// `old_slot`: it is lighter, or as heavy and was further back.
bool Lexicon::comes_after(long slot, float weight, long old_slot) const {
  float w = weights_[static_cast<std::size_t>(slot)];
  if (w != weight) return w < weight;
  return record_slot_[static_cast<std::size_t>(slot_record_[static_cast<std::size_t>(slot)])] >
         old_slot;
}

// The marks are looked at eight at a time where they are all clear.
long Lexicon::next_changed(long slot, long last) const {
  while (slot <= last) {
    if (slot + 8 <= last + 1) {
      std::uint64_t marks;
      std::memcpy(&marks, &changed_[static_cast<std::size_t>(slot)], 8);
      if (marks == 0) {
        slot += 8;
        continue;
      }
    }
    if (changed_[static_cast<std::size_t>(slot)]) return slot;
    ++slot;
  }
  return slot;
}

long Lexicon::previous_changed(long slot) const {
  while (slot >= 1) {
    if (slot >= 8) {
      std::uint64_t marks;
      std::memcpy(&marks, &changed_[static_cast<std::size_t>(slot - 7)], 8);
      if (marks == 0) {
        slot -= 8;
        continue;
      }
    }
    if (changed_[static_cast<std::size_t>(slot)]) return slot;
    --slot;
  }
  return slot;
}

// The unit of slot `from` goes to slot `to`; the units between move up or
// down one slot.  Slots only: record_slot_ is brought up to date at the end
// of the ordering, over the slots from moved_low_ to moved_high_.
void Lexicon::move_unit(long from, long to) {
  std::size_t f = static_cast<std::size_t>(from);
  std::size_t t = static_cast<std::size_t>(to);
  int record = slot_record_[f];
  float w = weights_[f];
  std::uint8_t mark = changed_[f];
  // Most moves are of a slot or two, where a call costs more than the copy.
  constexpr std::size_t kShortMove = 16;
  if (t < f) {
    std::size_t n = f - t;
    if (n <= kShortMove) {
      for (std::size_t k = f; k > t; --k) {
        slot_record_[k] = slot_record_[k - 1];
        weights_[k] = weights_[k - 1];
        changed_[k] = changed_[k - 1];
      }
    } else {
      std::memmove(&slot_record_[t + 1], &slot_record_[t], n * sizeof(int));
      std::memmove(&weights_[t + 1], &weights_[t], n * sizeof(float));
      std::memmove(&changed_[t + 1], &changed_[t], n);
    }
  } else {
    std::size_t n = t - f;
    if (n <= kShortMove) {
      for (std::size_t k = f; k < t; ++k) {
        slot_record_[k] = slot_record_[k + 1];
        weights_[k] = weights_[k + 1];
        changed_[k] = changed_[k + 1];
      }
    } else {
      std::memmove(&slot_record_[f], &slot_record_[f + 1], n * sizeof(int));
      std::memmove(&weights_[f], &weights_[f + 1], n * sizeof(float));
      std::memmove(&changed_[f], &changed_[f + 1], n);
    }
  }
  slot_record_[t] = record;
  weights_[t] = w;
  changed_[t] = mark;
  moved_low_ = std::min(moved_low_, std::min(from, to));
  moved_high_ = std::max(moved_high_, std::max(from, to));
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
    record_slot_[static_cast<std::size_t>(record)] = k;
  }
  // A dropped unit's text leaves the indexes, so that lookups and
  // interference meet only the units that may count.
  for (long k = kept + 1; k <= last; ++k) {
    retext(slot_record_[static_cast<std::size_t>(k)], Text());
  }
}

void Lexicon::retext(int record, const Text& text) {
  if (records_[static_cast<std::size_t>(record)].text == text) return;
  unindex(record);
  records_[static_cast<std::size_t>(record)].text.assign(text);
  index(record);
}

void Lexicon::index(int record) {
  Record& rec = records_[static_cast<std::size_t>(record)];
  bool added = false;
  int id = texts_.insert(rec.text, text_hash(rec.text), &added);
  if (texts_.id_limit() > text_first_.size()) text_first_.resize(texts_.id_limit(), -1);
  rec.text_id = id;
  rec.prev = -1;
  rec.next = added ? -1 : text_first_[static_cast<std::size_t>(id)];
  if (rec.next >= 0) records_[static_cast<std::size_t>(rec.next)].prev = record;
  text_first_[static_cast<std::size_t>(id)] = record;

  rec.slashes = 0;
  std::string_view text = rec.text;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '/') continue;
    ++rec.slashes;
    std::string_view item = text.substr(start, i - start);
    start = i + 1;
    int item_id = items_.insert(item, text_hash(item), &added);
    if (items_.id_limit() > postings_.size()) postings_.resize(items_.id_limit());
    std::vector<Posting>& postings = postings_[static_cast<std::size_t>(item_id)];
    auto use = std::find_if(rec.items.begin(), rec.items.end(),
                            [item_id](const ItemUse& u) { return u.item == item_id; });
    if (use != rec.items.end()) {
      ++use->times;
      ++postings[static_cast<std::size_t>(use->posting)].times;
    } else {
      postings.push_back({record, static_cast<int>(rec.items.size()), 1});
      rec.items.push_back({item_id, 1, static_cast<int>(postings.size()) - 1});
    }
  }
}

void Lexicon::unindex(int record) {
  Record& rec = records_[static_cast<std::size_t>(record)];
  if (rec.prev >= 0) {
    records_[static_cast<std::size_t>(rec.prev)].next = rec.next;
  } else {
    text_first_[static_cast<std::size_t>(rec.text_id)] = rec.next;
  }
  if (rec.next >= 0) records_[static_cast<std::size_t>(rec.next)].prev = rec.prev;
  if (rec.prev < 0 && rec.next < 0) texts_.erase(rec.text_id);

  for (const ItemUse& use : rec.items) {
    std::vector<Posting>& postings = postings_[static_cast<std::size_t>(use.item)];
    Posting last = postings.back();
    postings.pop_back();
    if (static_cast<std::size_t>(use.posting) < postings.size()) {
      postings[static_cast<std::size_t>(use.posting)] = last;
      records_[static_cast<std::size_t>(last.record)].items[static_cast<std::size_t>(last.use)]
          .posting = use.posting;
    }
    if (postings.empty()) items_.erase(use.item);
  }
  rec.items.clear();
}

}  // namespace unitlearn
