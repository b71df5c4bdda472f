#include "engine/text_table.h"

#include <algorithm>

namespace unitlearn {

namespace {

// The room a text takes when it outgrows the short texts a string holds in
// itself: longer than nearly every unit or item.
constexpr std::size_t kTextRoom = 64;

}  // namespace

TextTable::TextTable(std::size_t first_buckets) : buckets_(first_buckets) {}

int TextTable::insert(std::string_view text, std::uint64_t hash, bool* added) {
  // find(), keeping the empty bucket where it ends: the new text's bucket
  // unless the table grows first.
  const std::size_t mask = buckets_.size() - 1;
  const std::uint32_t tag = tag_of(hash);
  std::size_t b = hash & mask;
  for (;; b = (b + 1) & mask) {
    const Bucket bucket = buckets_[b];
    if (bucket.id == kNone) break;
    if (bucket.tag != tag) continue;
    const Entry& e = entries_[static_cast<std::size_t>(bucket.id)];
    if (e.hash == hash && same_bytes(e.text, text)) {
      *added = false;
      return bucket.id;
    }
  }
  *added = true;
  if (2 * (held_ + 1) > buckets_.size()) {
    grow();
    b = free_bucket(hash);
  }
  int id;
  if (free_ids_.empty()) {
    id = static_cast<int>(entries_.size());
    entries_.emplace_back();
  } else {
    id = free_ids_.back();
    free_ids_.pop_back();
  }
  Entry& e = entries_[static_cast<std::size_t>(id)];
  // Keeps the room of the id's earlier text; a text that outgrows it takes
  // room for most texts, so that the id seldom allocates again.
  if (text.size() > e.text.capacity()) e.text.reserve(std::max(text.size(), kTextRoom));
  e.text.assign(text);
  e.hash = hash;
  buckets_[b] = Bucket{tag, id};
  ++held_;
  return id;
}

void TextTable::erase(int id) {
  std::size_t mask = buckets_.size() - 1;
  std::size_t hole = entries_[static_cast<std::size_t>(id)].hash & mask;
  while (buckets_[hole].id != id) hole = (hole + 1) & mask;
  // Backward shift: move up every later entry of the probe run that may
  // sit in the hole, so that no lookup meets an empty bucket too early.
  for (std::size_t next = (hole + 1) & mask; buckets_[next].id != kNone;
       next = (next + 1) & mask) {
    std::size_t home = entries_[static_cast<std::size_t>(buckets_[next].id)].hash & mask;
    bool movable = hole <= next ? (home <= hole || home > next) : (home <= hole && home > next);
    if (movable) {
      buckets_[hole] = buckets_[next];
      hole = next;
    }
  }
  buckets_[hole] = Bucket{};
  free_ids_.push_back(id);
  --held_;
}

void TextTable::grow() {
  std::vector<Bucket> old(buckets_.size() * 2);
  old.swap(buckets_);
  for (const Bucket& bucket : old) {
    if (bucket.id != kNone) {
      buckets_[free_bucket(entries_[static_cast<std::size_t>(bucket.id)].hash)] = bucket;
    }
  }
}

std::size_t TextTable::free_bucket(std::uint64_t hash) const {
  const std::size_t mask = buckets_.size() - 1;
  std::size_t b = hash & mask;
  while (buckets_[b].id != kNone) b = (b + 1) & mask;
  return b;
}

}  // namespace unitlearn
