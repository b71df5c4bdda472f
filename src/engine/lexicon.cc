// The lexicon's storage: slots, records and the indexes beneath them.
#include "engine/lexicon.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>

#include "base/failure.h"
#include "base/single.h"

namespace unitlearn {

namespace {

// The room a text takes when it outgrows the short texts a string holds in
// itself: longer than nearly every unit.
constexpr std::size_t kTextRoom = 64;

// The next lexicon identity: taken only by Lexicon::Identity::next(), from
// any thread (runs may be made side by side).
std::atomic<std::uint64_t> next_identity{1};

}  // namespace

std::uint64_t Lexicon::Identity::next() {
  return next_identity.fetch_add(1, std::memory_order_relaxed);
}

Lexicon::Lexicon() {
  // The empty text stays in the text table for may_hold_text(); no record
  // is linked to it (see for_each_slot_holding).
  bool added = false;
  texts_.insert(std::string_view(), text_hash(std::string_view()), &added);
  make_room(kLexiconSlots);
}

void Lexicon::records_holding(std::string_view text, std::uint64_t hash,
                              std::vector<int>& records) const {
  if (text.empty()) [[unlikely]] {
    // In no index: every record holding it, read afresh.
    for (std::size_t r = 0; r < records_.size(); ++r) {
      if (records_[r].text.empty()) records.push_back(static_cast<int>(r));
    }
    return;
  }
  int id = texts_.find(text, hash);
  if (id == TextTable::kNone) return;
  for (int r = text_first_[static_cast<std::size_t>(id)]; r >= 0;
       r = records_[static_cast<std::size_t>(r)].next) {
    records.push_back(r);
  }
}

void Lexicon::make_room(long slot, const std::source_location& where) {
  if (slot < 0) [[unlikely]] raise_failure(FailureCode::kSubscriptRange, where);
  std::size_t old_size = slot_record_.size();
  std::size_t size = static_cast<std::size_t>(slot) + 1;
  if (size <= old_size) return;
  slot_record_.resize(size);
  weights_.resize(size + kSlotPadding, 0.0f);
  settled_.resize(size + kSlotPadding, 0.0f);
  records_.resize(size);
  lines_.resize(size);
  record_slot_.resize(size);
  // A new slot holds a new record with an empty text (in no index).
  for (std::size_t k = old_size; k < size; ++k) {
    slot_record_[k] = static_cast<int>(k);
    record_slot_[k] = static_cast<int>(k);
    std::memcpy(lines_[k].bytes, "\r\n", 2);
  }
}

void Lexicon::set_unit(long slot, const Text& text, float new_weight,
                       const std::source_location& where) {
  std::size_t k = checked(slot, where);
  retext(slot_record_[k], text);
  weights_[k] = new_weight;
  in_order_ = false;
  positive_ = false;
}

void Lexicon::add_unit(const Text& text, float new_weight) {
  add_unit(text, new_weight, text_hash(text));
}

void Lexicon::add_unit(const Text& text, float new_weight, std::uint64_t hash) {
  count = sum(count, 1.0f);
  long slot = whole(count);
  make_room(slot);
  retext(slot_record_[static_cast<std::size_t>(slot)], text, hash);
  weights_[static_cast<std::size_t>(slot)] = new_weight;
  positive_ = false;
  // An added unit is placed as a new one, from past the others: the units
  // added since the last ordering lie one after another past its slots.
  if (slot <= ordered_count_ || slot > added_last_ + 1) in_order_ = false;
  added_last_ = std::max(added_last_, slot);
  any_changed_ = true;
}

void Lexicon::add_to_weight(long slot, float amount, const std::source_location& where) {
  std::size_t k = checked(slot, where);
  // One rounded single addition: the single that the extended sum rounds
  // to (extended holds more than twice a single's bits).
  float total = sum(weights_[k], amount, where);
  if (std::bit_cast<std::uint32_t>(total) != std::bit_cast<std::uint32_t>(weights_[k])) {
    settle();
    weights_[k] = total;
    any_changed_ = true;
    positive_ = false;
  }
}

void Lexicon::take_settled() {
  std::copy_n(weights_.begin(), static_cast<std::size_t>(ordered_count_) + 1, settled_.begin());
  settled_fresh_ = true;
}

void Lexicon::join(long slot, std::size_t size_before, const std::source_location& where) {
  const int record = slot_record_[checked(slot, where)];
  const Record& part = records_[static_cast<std::size_t>(record)];
  if (size_before == 0) {
    joined_parts_.clear();
    joined_size_ = 0;
    joined_open_ = false;
    joined_valid_ = true;
  } else if (!joined_valid_ || size_before != joined_size_ ||
             (joined_open_ && !part.text.empty())) {
    joined_valid_ = false;
    return;
  }
  joined_parts_.push_back({record, part.version});
  joined_size_ += part.text.size();
  if (!part.text.empty()) joined_open_ = part.text.back() != '/';
}

void Lexicon::retext(int record, const Text& text) {
  if (records_[static_cast<std::size_t>(record)].text == text) return;
  // A dropped unit's empty text goes in no index: no hash.
  replace_text(record, text, text.empty() ? 0 : text_hash(text));
}

void Lexicon::retext(int record, const Text& text, std::uint64_t hash) {
  if (records_[static_cast<std::size_t>(record)].text == text) return;
  replace_text(record, text, hash);
}

void Lexicon::replace_text(int record, const Text& text, std::uint64_t hash) {
  // An empty text is in no index: a dropped unit leaves the indexes once,
  // and the unit that takes its record next enters them once.  Its moves
  // are logged all the same, so that a reader following it learns of them.
  static const std::uint64_t empty_hash = text_hash(std::string_view());
  if (!records_[static_cast<std::size_t>(record)].text.empty()) {
    unindex(record);
  } else {
    note_text_move(empty_hash);
  }
  Record& rec = records_[static_cast<std::size_t>(record)];
  // A text that outgrows its record's room takes room for most texts, so
  // that the record seldom allocates again.
  if (text.size() > rec.text.capacity()) rec.text.reserve(std::max(text.size(), kTextRoom));
  rec.text.assign(text);
  ++rec.version;
  UnitLine& line = lines_[static_cast<std::size_t>(record)];
  line.size = static_cast<std::uint32_t>(text.size() + 2);
  if (line.size <= kLineBlock) {
    std::memcpy(line.bytes, text.data(), text.size());
    std::memcpy(line.bytes + text.size(), "\r\n", 2);
    rec.long_line.clear();
  } else {
    if (line.size > rec.long_line.capacity()) {
      rec.long_line.reserve(std::max<std::size_t>(line.size, 2 * kTextRoom));
    }
    rec.long_line.assign(text);
    rec.long_line += "\r\n";
  }
  if (!text.empty()) {
    index(record, hash);
  } else {
    note_text_move(empty_hash);
  }
}

void Lexicon::index(int record, std::uint64_t hash) {
  Record& rec = records_[static_cast<std::size_t>(record)];
  note_text_move(hash);
  bool added = false;
  int id = texts_.insert(rec.text, hash, &added);
  if (texts_.id_limit() > text_first_.size()) text_first_.resize(texts_.id_limit(), -1);
  rec.text_id = id;
  rec.prev = -1;
  rec.next = added ? -1 : text_first_[static_cast<std::size_t>(id)];
  if (rec.next >= 0) records_[static_cast<std::size_t>(rec.next)].prev = record;
  text_first_[static_cast<std::size_t>(id)] = record;

  if (!take_joined_items(rec)) cut_items(rec);
  if (items_.id_limit() > postings_.size()) postings_.resize(items_.id_limit());
  // Each item's posting once its count is known: the count says its list.
  for (std::size_t u = 0; u < rec.items.size(); ++u) {
    ItemUse& use = rec.items[u];
    ItemPostings& postings = postings_[static_cast<std::size_t>(use.item)];
    if (use.times == 1) {
      use.posting = static_cast<int>(postings.once.size());
      postings.once.push_back(record);
      postings.once_uses.push_back(held_use(rec, u));
    } else {
      use.posting = static_cast<int>(postings.repeated.size());
      postings.repeated.push_back({record, static_cast<int>(u), use.times});
    }
  }
}

bool Lexicon::take_joined_items(Record& rec) {
  if (!joined_valid_ || rec.text.size() != joined_size_) return false;
  // The parts must still hold the texts they were joined with (so their
  // items are still held, with the same ids), and rec's text must be
  // theirs one after another.
  std::size_t at = 0;
  for (const JoinedPart& part : joined_parts_) {
    const Record& r = records_[static_cast<std::size_t>(part.record)];
    if (r.version != part.version ||
        std::memcmp(rec.text.data() + at, r.text.data(), r.text.size()) != 0) {
      return false;
    }
    at += r.text.size();
  }
  // The parts' items one after another, each item once with its counts
  // summed, in the order the text first holds them.
  rec.slashes = 0;
  for (const JoinedPart& part : joined_parts_) {
    const Record& r = records_[static_cast<std::size_t>(part.record)];
    rec.slashes += r.slashes;
    for (const ItemUse& use : r.items) {
      auto held = std::find_if(rec.items.begin(), rec.items.end(),
                               [&use](const ItemUse& u) { return u.item == use.item; });
      if (held != rec.items.end()) {
        held->times += use.times;
      } else {
        rec.items.push_back({use.item, use.times, -1});
      }
    }
  }
  return true;
}

void Lexicon::cut_items(Record& rec) {
  bool added = false;
  rec.slashes = 0;
  std::string_view text = rec.text;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '/') continue;
    ++rec.slashes;
    std::string_view item = text.substr(start, i - start);
    start = i + 1;
    int item_id = items_.insert(item, text_hash(item), &added);
    auto use = std::find_if(rec.items.begin(), rec.items.end(),
                            [item_id](const ItemUse& u) { return u.item == item_id; });
    if (use != rec.items.end()) {
      ++use->times;
    } else {
      rec.items.push_back({item_id, 1, -1});
    }
  }
}

void Lexicon::unindex(int record) {
  Record& rec = records_[static_cast<std::size_t>(record)];
  note_text_move(texts_.hash(rec.text_id));
  // The postings' lines that the removals below read, asked for before the
  // text's removal, so that their misses overlap it.
  for (const ItemUse& use : rec.items) {
    const ItemPostings& postings = postings_[static_cast<std::size_t>(use.item)];
    if (use.times == 1) {
      const std::size_t last = postings.once.size() - 1;
      __builtin_prefetch(postings.once.data() + last);
      __builtin_prefetch(postings.once_uses.data() + last);
    }
  }
  if (rec.prev >= 0) {
    records_[static_cast<std::size_t>(rec.prev)].next = rec.next;
  } else {
    text_first_[static_cast<std::size_t>(rec.text_id)] = rec.next;
  }
  if (rec.next >= 0) records_[static_cast<std::size_t>(rec.next)].prev = rec.prev;
  if (rec.prev < 0 && rec.next < 0) texts_.erase(rec.text_id);
  rec.prev = -1;
  rec.next = -1;

  // Each posting leaves by taking its list's last one into its place (that
  // one's record learns where it went).
  for (const ItemUse& use : rec.items) {
    ItemPostings& postings = postings_[static_cast<std::size_t>(use.item)];
    const std::size_t at = static_cast<std::size_t>(use.posting);
    if (use.times == 1) {
      const int moved = postings.once.back();
      const int moved_use = postings.once_uses.back();
      postings.once[at] = moved;
      postings.once_uses[at] = moved_use;
      postings.once.pop_back();
      postings.once_uses.pop_back();
      // Itself when it was the last: its record is leaving anyway.
      use_at(records_[static_cast<std::size_t>(moved)], moved_use).posting = use.posting;
    } else {
      const Posting last = postings.repeated.back();
      postings.repeated[at] = last;
      postings.repeated.pop_back();
      records_[static_cast<std::size_t>(last.record)].items[static_cast<std::size_t>(last.use)]
          .posting = use.posting;
    }
    if (postings.empty()) items_.erase(use.item);
  }
  rec.items.clear();
}

}  // namespace unitlearn
