// An interning table: each distinct text held gets a small whole-number id,
// looked up by its bytes.  The lexicon's indexes (units by text, items by
// text) are built on it.
//
// Ids are dense and reused: an erased id is handed out again by a later
// insert, so a caller's per-id arrays stay as long as the most texts ever
// held at once.  Memory grows only with that number, never with the number
// of inserts.  Copying a table copies its texts and ids.
#ifndef UNITLEARN_ENGINE_TEXT_TABLE_H_
#define UNITLEARN_ENGINE_TEXT_TABLE_H_

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/kept_room.h"
#include "base/text.h"

namespace unitlearn {

// A hash of a text's bytes.  Only the tables use it: no result depends on
// its values, only on the texts being equal or not.
//
// It is made item by item (an item: the bytes before a "/"), so that a
// scan that extends a text one item at a time extends its hash too:
//   text_hash(items) == hash_end(hash_items, "") where hash_items folds
//   hash_item over the items from kTextHashStart;
// and any text == its items then what follows its last "/".  An item's
// own hash (item_hash) does not depend on what precedes it: a text joined
// from pieces whose items' hashes are known is hashed by folding them
// (fold_item), without reading its bytes again.
inline constexpr std::uint64_t kTextHashStart = 0x243F6A8885A308D3ull;

// Where every item's own hash starts.
inline constexpr std::uint64_t kItemHashStart = 0x13198A2E03707344ull;

// The mix of a text's last 1 to 7 bytes, given as the low bytes of `word`
// (the first lowest, the bytes above them zero), into `h`.
inline std::uint64_t mix_tail(std::uint64_t h, std::uint64_t word) {
  h = (h ^ word) * 0x94D049BB133111EBull;
  return h ^ (h >> 29);
}

// `state` with `bytes` mixed in, their length included.
inline std::uint64_t hash_bytes(std::uint64_t state, std::string_view bytes) {
  std::uint64_t h = (state ^ bytes.size()) * 0x9E3779B97F4A7C15ull;
  const char* p = bytes.data();
  std::size_t n = bytes.size();
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    h = (h ^ word) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
  }
  if (n > 0) {
    // The last n bytes as the low bytes of a word, the first lowest, read
    // as two overlapping pieces or three bytes: no loop over bytes.
    std::uint64_t word;
    if (n >= 4) {
      std::uint32_t low;
      std::uint32_t high;
      std::memcpy(&low, p, 4);
      std::memcpy(&high, p + n - 4, 4);
      word = low | (std::uint64_t{high} << (8 * (n - 4)));
    } else {
      word = static_cast<unsigned char>(p[0]) |
             std::uint64_t{static_cast<unsigned char>(p[n / 2])} << (8 * (n / 2)) |
             std::uint64_t{static_cast<unsigned char>(p[n - 1])} << (8 * (n - 1));
    }
    h = mix_tail(h, word);
  }
  return h;
}

// The hash of one item's bytes (its "/" not included), whatever precedes it.
inline std::uint64_t item_hash(std::string_view item) {
  std::uint64_t h = hash_bytes(kItemHashStart, item) * 0xD6E8FEB86659FD93ull;
  return h ^ (h >> 32);
}

// item_hash(item) for an item of `size` bytes, 1 to 7, given as the low
// bytes of `word` (the first lowest, the bytes above them zero): what a
// scan that read the item as one word has in hand.
inline std::uint64_t short_item_hash(std::uint64_t word, std::size_t size) {
  std::uint64_t h =
      mix_tail((kItemHashStart ^ size) * 0x9E3779B97F4A7C15ull, word) * 0xD6E8FEB86659FD93ull;
  return h ^ (h >> 32);
}

// The state after one more item, its closing "/" included, given the
// item's own hash.
inline std::uint64_t fold_item(std::uint64_t state, std::uint64_t item) {
  std::uint64_t h = (state ^ item) * 0xBF58476D1CE4E5B9ull;
  return h ^ (h >> 31);
}

// The state after one more item, its closing "/" included.
inline std::uint64_t hash_item(std::uint64_t state, std::string_view item) {
  return fold_item(state, item_hash(item));
}

// hash_item(state, item) for an item of 1 to 7 bytes given as a word, as
// short_item_hash takes it.
inline std::uint64_t hash_short_item(std::uint64_t state, std::uint64_t word, std::size_t size) {
  return fold_item(state, short_item_hash(word, size));
}

// The hash of a text whose items gave `state`, followed by `tail` (no "/").
inline std::uint64_t hash_end(std::uint64_t state, std::string_view tail) {
  std::uint64_t h = hash_bytes(state ^ 0x5851F42D4C957F2Dull, tail) * 0xD6E8FEB86659FD93ull;
  return h ^ (h >> 32);
}

inline std::uint64_t text_hash(std::string_view text) {
  std::uint64_t state = kTextHashStart;
  for (std::size_t slash; (slash = text.find('/')) != std::string_view::npos;) {
    state = hash_item(state, text.substr(0, slash));
    text.remove_prefix(slash + 1);
  }
  return hash_end(state, text);
}

class TextTable {
 public:
  static constexpr int kNone = -1;

  // `first_buckets` (a power of two) is the room the table starts with; it
  // doubles whenever the table would be half full.
  explicit TextTable(std::size_t first_buckets = 4096);

  // The id of `text`, or kNone.  `hash` is text_hash(text).
  int find(std::string_view text, std::uint64_t hash) const {
    std::size_t mask = buckets_.size() - 1;
    const std::uint32_t tag = tag_of(hash);
    for (std::size_t b = hash & mask;; b = (b + 1) & mask) {
      const Bucket bucket = buckets_[b];
      if (bucket.id == kNone) return kNone;
      // The tag tells most other texts apart without reading their entry.
      if (bucket.tag != tag) continue;
      const Entry& e = entries_[static_cast<std::size_t>(bucket.id)];
      if (e.hash == hash && same_bytes(e.text, text)) return bucket.id;
    }
  }

  // False when no text of this hash is held: find() would end within the
  // first three buckets from its home (an empty one, all before it holding
  // other tags), where at a low load nearly all lookups of texts not held
  // end.  True says nothing.  Three loads and no branch, for a caller that
  // tries several texts and looks up only those that may be held.
  bool may_hold(std::uint64_t hash) const {
    const std::size_t mask = buckets_.size() - 1;
    const std::uint32_t tag = tag_of(hash);
    const Bucket home = buckets_[hash & mask];
    const Bucket next = buckets_[(hash + 1) & mask];
    const Bucket after = buckets_[(hash + 2) & mask];
    return (home.id != kNone) &
           ((home.tag == tag) | ((next.id != kNone) & ((next.tag == tag) | (after.id != kNone))));
  }

  // The id of `text`, made when the text is not held yet (`*added` then
  // true).  `hash` is text_hash(text).
  int insert(std::string_view text, std::uint64_t hash, bool* added);

  // Drops the text of `id`; the id may be handed out again.
  // REQUIRES: `id` is held.
  void erase(int id);

  const Text& text(int id) const { return entries_[static_cast<std::size_t>(id)].text; }
  // The hash the text of `id` was inserted with.
  std::uint64_t hash(int id) const { return entries_[static_cast<std::size_t>(id)].hash; }

  // One more than the highest id ever handed out: the size for per-id arrays.
  std::size_t id_limit() const { return entries_.size(); }

  // a == b.  Texts of up to 16 bytes, nearly all, are compared by two
  // words each, which overlap when shorter (no library call, whose saving
  // of registers costs more than the compare).
  static bool same_bytes(std::string_view a, std::string_view b) {
    const std::size_t n = a.size();
    if (n != b.size()) return false;
    const char* p = a.data();
    const char* q = b.data();
    if (n >= 8 && n <= 16) {
      return load8(p) == load8(q) && load8(p + n - 8) == load8(q + n - 8);
    }
    if (n >= 4 && n < 8) {
      return load4(p) == load4(q) && load4(p + n - 4) == load4(q + n - 4);
    }
    return a == b;
  }

 private:
  // A copied table keeps its texts' room, and its lists theirs, so that
  // a copy's inserts and erases allocate no more than the original's.
  struct Entry {
    KeptRoom<Text> text;
    std::uint64_t hash = 0;
  };

  static std::uint64_t load8(const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
  }
  static std::uint32_t load4(const char* p) {
    std::uint32_t word;
    std::memcpy(&word, p, 4);
    return word;
  }

  // A bucket: an id and the high half of its text's hash (the low half
  // picks the bucket).
  struct Bucket {
    std::uint32_t tag = 0;
    int id = kNone;
  };
  static std::uint32_t tag_of(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32); }

  void grow();
  // The first empty bucket from `hash`'s home on.
  std::size_t free_bucket(std::uint64_t hash) const;

  std::vector<Bucket> buckets_;  // open addressing, linear probing; id kNone = empty
  KeptRoom<std::vector<Entry>> entries_;
  KeptRoom<std::vector<int>> free_ids_;
  std::size_t held_ = 0;
};

}  // namespace unitlearn

#endif  // UNITLEARN_ENGINE_TEXT_TABLE_H_
