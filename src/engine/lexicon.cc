#include "engine/lexicon.h"

#include <algorithm>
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
  changed_.resize(size / 64 + 1, 0);
  weight_before_.resize(size, 0.0f);
  records_.resize(size);
  record_slot_.resize(size);
  pair_counts_.resize(size, 0);
  // A new slot holds a new record with an empty text.
  for (std::size_t k = old_size; k < size; ++k) {
    slot_record_[k] = static_cast<int>(k);
    record_slot_[k] = static_cast<int>(k);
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
  count = sum(count, 1.0f);
  long slot = whole(count);
  make_room(slot);
  retext(slot_record_[static_cast<std::size_t>(slot)], text);
  weights_[static_cast<std::size_t>(slot)] = new_weight;
  // An added unit is placed as a new one, from past the others.
  if (slot <= ordered_count_) in_order_ = false;
  mark_added(slot);
}

void Lexicon::add_to_weight(long slot, float amount, const std::source_location& where) {
  std::size_t k = checked(slot, where);
  float total = store(weights_[k] + static_cast<long double>(amount), where);
  if (std::bit_cast<std::uint32_t>(total) != std::bit_cast<std::uint32_t>(weights_[k])) {
    mark_changed(slot, weights_[k]);
    weights_[k] = total;
  }
}

void Lexicon::lose_everywhere(long last, float amount) {
  // A loss shared by every unit keeps their order (a >= b gives
  // a - d >= b - d once rounded), unless it reaches only some of them or
  // comes after changes the next ordering would judge by the weights before.
  bool marked =
      std::any_of(changed_.begin(), changed_.end(), [](std::uint64_t word) { return word != 0; });
  if (last != ordered_count_ || marked) in_order_ = false;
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

void Lexicon::visit_postings(int item, int times) {
  for (const Posting& p : postings_[static_cast<std::size_t>(item)]) {
    int& pairs = pair_counts_[static_cast<std::size_t>(p.record)];
    if (pairs == 0) touched_.push_back(p.record);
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
    int times = use.times;
    if (use.item == rest_item) {
      ++times;
      rest_counted = true;
    }
    visit_postings(use.item, times);
  }
  if (rest_item != TextTable::kNone && !rest_counted) visit_postings(rest_item, 1);

  // Every loss of a slot subtracts the same amount, so their order does
  // not matter; each is rounded on its own.
  bool finite = true;
  for (int record : touched_) {
    int pairs = pair_counts_[static_cast<std::size_t>(record)];
    pair_counts_[static_cast<std::size_t>(record)] = 0;
    long slot = record_slot_[static_cast<std::size_t>(record)];
    if (slot < 1 || slot > last || slot == matched) continue;
    std::size_t k = static_cast<std::size_t>(slot);
    float w = weights_[k];
    for (; pairs > 0; --pairs) w = w - amount;
    finite &= std::fabs(w) <= kLargestSingle;
    if (std::bit_cast<std::uint32_t>(w) != std::bit_cast<std::uint32_t>(weights_[k])) {
      mark_changed(slot, weights_[k]);
      weights_[k] = w;
    }
  }
  touched_.clear();
  if (!finite) [[unlikely]] raise_failure(FailureCode::kOverflow);
}

void Lexicon::order(long last) {
  bool known = in_order_;
  for (long s = ordered_count_ + 1; known && s <= last; ++s) {
    known = is_changed(s);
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

// While the order is known, the unmarked slots hold their units in order,
// and so did the marked ones with the weights they had before.  Of these,
// a unit now lighter than before can only be too far forward, a heavier or
// added one only too far back; one as heavy as before is in its place.
//   1. Each lowered unit, from the back, moves back past the units that
//      belong before it (heavier ones: of equal weights, the one further
//      forward was so before).  Raised units stay put meanwhile; none that
//      a lowered unit meets has a unit behind it that belongs before the
//      lowered one.  Afterwards the units that were not raised are in order.
//   2. Each raised or added unit, from the front, moves forward past the
//      lighter units before it, found by halving: the slots before it are
//      in order by then.
// Each move past a neighbour undoes one pair out of order, so the cost is
// the distance the units really move, and the result is the one order by
// decreasing weight in which equal weights keep their slot order.
void Lexicon::order_changed(long last) {
  long held = std::min(last, ordered_count_);

  // The marks, a word at a time.  A lowered unit still as heavy as an
  // unmarked next one stays where it is: nothing comes between them.
  lowered_.resize(static_cast<std::size_t>(last) + 1);
  raised_.resize(static_cast<std::size_t>(last) + 1);
  std::size_t lowered = 0;
  std::size_t raised = 0;
  const float* w = weights_.data();
  for (long word = 0; word <= last / 64; ++word) {
    std::uint64_t marks = changed_[static_cast<std::size_t>(word)];
    if (word == 0) marks &= ~std::uint64_t{1};  // slot 0 is no slot of the order
    if (word == last / 64) marks &= ~std::uint64_t{0} >> (63 - last % 64);
    for (; marks != 0; marks &= marks - 1) {
      long slot = word * 64 + std::countr_zero(marks);
      bool added = slot > held;
      float before = weight_before_[static_cast<std::size_t>(slot)];
      bool is_lowered = !added & (w[slot] < before);
      bool is_raised = added | (w[slot] > before);
      long next = std::min(slot + 1, held);
      bool stays = (slot < held) & !is_changed(next) & (w[slot] >= w[next]);
      lowered_[lowered] = slot;
      raised_[raised] = slot_record_[static_cast<std::size_t>(slot)];
      lowered += static_cast<std::size_t>(is_lowered & !stays);
      raised += static_cast<std::size_t>(is_raised);
    }
  }

  // 1. The lowered units, from the back.
  for (std::size_t i = lowered; i-- > 0;) {
    long from = lowered_[i];
    float weight = weights_[static_cast<std::size_t>(from)];
    long to = from;
    while (to < last && weights_[static_cast<std::size_t>(to + 1)] > weight) ++to;
    if (to > from) move_unit(from, to);
  }

  // 2. The raised and added units, from the front (by unit: the first
  // step may have moved them a slot forward).
  for (std::size_t i = 0; i < raised; ++i) {
    long from = record_slot_[static_cast<std::size_t>(raised_[i])];
    float weight = weights_[static_cast<std::size_t>(from)];
    // The first slot before `from` holding a lighter unit, or `from`.
    long low = 1;
    long size = from - 1;
    while (size > 0) {
      long half = size / 2;
      bool heavier = !(weights_[static_cast<std::size_t>(low + half)] < weight);
      low = heavier ? low + half + 1 : low;
      size = heavier ? size - half - 1 : half;
    }
    if (low < from) move_unit(from, low);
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

// The unit of slot `from` goes to slot `to`; the units between move one
// slot towards `from`.
void Lexicon::move_unit(long from, long to) {
  std::size_t f = static_cast<std::size_t>(from);
  std::size_t t = static_cast<std::size_t>(to);
  int* records = slot_record_.data();
  float* w = weights_.data();
  int* slots = record_slot_.data();
  int record = records[f];
  float weight = w[f];
  // Most moves are past one neighbour: no copy loop, no call.
  if (t == f + 1 || f == t + 1) {
    int other = records[t];
    records[f] = other;
    w[f] = w[t];
    slots[other] = static_cast<int>(f);
    records[t] = record;
    w[t] = weight;
    slots[record] = static_cast<int>(t);
    return;
  }
  std::size_t low = std::min(f, t);
  std::size_t high = std::max(f, t);
  std::size_t n = high - low;
  if (t > f) {
    std::memmove(records + f, records + f + 1, n * sizeof(int));
    std::memmove(w + f, w + f + 1, n * sizeof(float));
  } else {
    std::memmove(records + t + 1, records + t, n * sizeof(int));
    std::memmove(w + t + 1, w + t, n * sizeof(float));
  }
  records[t] = record;
  w[t] = weight;
  for (std::size_t k = low; k <= high; ++k) slots[records[k]] = static_cast<int>(k);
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
