#include "engine/percept.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <string_view>

#include "base/check_point.h"
#include "base/failure.h"
#include "base/single.h"
#include "engine/byte_words.h"
#include "engine/counted_loop.h"
#include "engine/lexicon_update.h"
#include "engine/text_table.h"

namespace unitlearn {
namespace {

// The character at `position` (1 = first), or -1 beyond the end.  A
// position below 1 fails with 5, as taking a piece there does.
int char_at(const Text& text, long position) {
  if (position < 1) [[unlikely]] raise_failure(FailureCode::kIllegalCall);
  if (static_cast<std::size_t>(position) > text.size()) return -1;
  return static_cast<unsigned char>(text[static_cast<std::size_t>(position - 1)]);
}

// The scan item by item, on the window's bytes: each item's "/" found, its
// hash folded into the prefix's and its end kept, with no text made until
// the pass's items are added to the prefixes in one piece at the end.  The
// same state as the character scan below, which it leaves to go on from
// where it stopped whenever the next item is not the plain case: true
// when the pass is over (a stop test held).
//
// Only from a whole cursor, an empty scan_item and a whole item count in
// a window short enough that no position nears the whole-number limit.
bool scan_whole_items(PerceptScan& scan, StreamWindow& stream, float max_items) {
  constexpr std::size_t kWindowLimit = 32000;
  const std::string_view window = stream.window;
  if (!scan.scan_item.empty() || scan.window_done || window.size() >= kWindowLimit) return false;
  const float cursor = stream.cursor;
  if (!(cursor >= 0 && cursor < static_cast<float>(kWindowLimit))) return false;
  const std::size_t first = static_cast<std::size_t>(cursor);
  const float count = scan.item_count;
  if (static_cast<float>(first) != cursor || !(count >= 0 && count < kMaxScanItems)) return false;
  const std::size_t base = static_cast<std::size_t>(count);
  if (static_cast<float>(base) != count || count == max_items) return false;

  const std::size_t base_size = scan.prefixes.view(base).size();
  std::array<std::size_t, kMaxScanItems + 1> sizes;  // of the items added, by slot - base
  std::size_t k = base;
  std::size_t next = first;  // the item's first byte
  bool over = false;
  // The position (from 1) of the last "/" before the read-ahead character,
  // or none: that "/" is the last one a scan may take.
  // (A window length that is not a whole number from 1 to the limit puts
  // it at no position the scan reaches; below 2^24 the length less 1 is
  // exact in singles too.)
  const float length = stream.window_length;
  const std::size_t last_position =
      length >= 1 && length <= static_cast<float>(kWindowLimit) &&
              length == static_cast<float>(static_cast<std::size_t>(length))
          ? static_cast<std::size_t>(length) - 1
          : std::size_t{0};  // no position counted from 1
  // The stop at max_items as a whole number: a k that a single equals
  // (none when max_items is not whole in 1 to 10).
  const std::size_t stop_at = max_items >= 1 && max_items <= kMaxScanItems &&
                                      max_items == static_cast<float>(static_cast<int>(max_items))
                                  ? static_cast<std::size_t>(max_items)
                                  : std::size_t{0};
  const char* bytes = window.data();
  const std::size_t size = window.size();
  // The hash state carried from item to item in a register (each is
  // stored too): read back from the table, each fold would wait on the
  // store just made.
  std::uint64_t state = scan.prefix_states[k];
  for (;;) {
    check_break();
    // The item's first bytes as one word, the bytes past the window zero
    // (none is a "/"): an item of fewer than 8 bytes ends where the word's
    // first "/" is, found without a branch on its length.
    std::uint64_t word = 0;
    std::size_t item_size = 8;
    if (next + 8 <= size) {
      word = load_word(bytes + next);
      item_size = first_byte(word, '/');
    } else if (size >= 8 && next < size) {
      word = load_word(bytes + size - 8) >> (8 * (next + 8 - size));
      item_size = first_byte(word, '/');
    }
    std::size_t slash = next + item_size;
    // Read as a word: an item of 1 to 7 bytes.
    bool short_item = item_size - 1 < 7;
    if (item_size == 8) {
      // Longer, or near the end of a short window: a plain loop.
      slash = next;
      while (slash < size && bytes[slash] != '/') ++slash;
      item_size = slash - next;
      short_item = false;
    }
    // An item the window does not close, the slot past the tables, a
    // prefix too long: the character scan stops or fails there as always.
    if (slash >= size || k == static_cast<std::size_t>(kMaxScanItems) ||
        base_size + (slash + 1 - first) > kMaxTextLength) {
      break;
    }
    const std::uint64_t own =
        short_item ? short_item_hash(word & ~(~std::uint64_t{0} << (8 * item_size)), item_size)
                   : item_hash(window.substr(next, item_size));
    state = fold_item(state, own);
    scan.item_hashes[k + 1] = own;
    scan.prefix_states[k + 1] = state;
    ++k;
    next = slash + 1;  // also the position of the "/", counted from 1
    scan.prefix_ends[k] = static_cast<float>(next);
    sizes[k - base] = next - first;
    // The last "/" before the read-ahead character, or the one before a
    // record's closing "/": nothing after it may be scanned.
    if (next == last_position || (next < size && bytes[next] == '/')) {
      scan.window_done = true;
      over = true;
      break;
    }
    if (k == stop_at) {
      over = true;
      break;
    }
  }
  if (k > base) {
    scan.prefixes.extend_items(base, window.substr(first, next - first), sizes.data(), k - base);
    scan.item_count = static_cast<float>(k);
    stream.cursor = static_cast<float>(next);
    set_to_char(scan.scan_char, '/');
  }
  return over;
}

}  // namespace

void start_pass(PerceptScan& scan, float max_items) {
  // Below 1 the scan's stop test could never hold.
  if (max_items < 1) raise_failure(FailureCode::kSubscriptRange);
  scan.item_count = 0;
  long slots = counted_passes(max_items);
  if (slots <= kMaxScanItems) {
    // Every slot exists: cleared at once.
    check_break();
    const std::size_t n = static_cast<std::size_t>(slots);
    // All ten slots, each kept or cleared by a select: a fixed loop the
    // compiler lays out whole, where loops of n stores tested a count at
    // every one.
    for (std::size_t k = 1; k <= static_cast<std::size_t>(kMaxScanItems); ++k) {
      const bool cleared = k <= n;
      scan.prefix_ends[k] = cleared ? 0.0f : scan.prefix_ends[k];
      scan.prefix_states[k] = cleared ? kTextHashStart : scan.prefix_states[k];
    }
    scan.prefixes.clear_first(n);
    scan.prefixes.compact();
    return;
  }
  for (long k = 1; k <= slots; ++k) {
    check_break();
    scan.prefix_end(k) = 0;  // checked: a slot past 10 fails here
    scan.prefixes.clear(static_cast<std::size_t>(k));
    scan.prefix_states[static_cast<std::size_t>(k)] = kTextHashStart;
  }
  scan.prefixes.compact();
}

void scan_items(PerceptScan& scan, StreamWindow& stream, float max_items) {
  if (scan_whole_items(scan, stream, max_items)) return;
  // Character by character: what the item scan leaves, and its reference.
  const Text& window = stream.window;
  for (;;) {
    check_break();
    stream.cursor = sum(stream.cursor, 1.0f);
    int position = whole(stream.cursor);
    int c = char_at(window, position);
    if (c < 0) {
      scan.scan_char.clear();
    } else {
      set_to_char(scan.scan_char, static_cast<char>(c));
    }
    if (c == '/') {
      scan.item_count = sum(scan.item_count, 1.0f);
      long k = whole(scan.item_count);
      scan.prefix_end(k) = stream.cursor;
      if (scan.prefix(k - 1).size() + scan.scan_item.size() + 1 > kMaxTextLength) [[unlikely]] {
        raise_failure(FailureCode::kIllegalCall);
      }
      scan.prefixes.extend(static_cast<std::size_t>(k), scan.scan_item);
      const std::uint64_t own = item_hash(scan.scan_item);
      scan.item_hashes[static_cast<std::size_t>(k)] = own;
      scan.prefix_states[static_cast<std::size_t>(k)] =
          fold_item(scan.prefix_states[static_cast<std::size_t>(k - 1)], own);
      scan.scan_item.clear();
      // The last "/" before the read-ahead character, or the one before a
      // record's closing "/": nothing after it may be scanned.
      if (stream.cursor == stream.window_length - 1.0L) scan.window_done = true;
      // The cursor is a whole number here unless set from outside.
      int ahead = position == stream.cursor && position < 32767 ? position + 1
                                                                 : whole(stream.cursor + 1.0L);
      if (char_at(window, ahead) == '/') scan.window_done = true;
    } else if (c >= 0) {
      append(scan.scan_item, static_cast<char>(c));
    }
    if (scan.item_count == max_items || scan.window_done || scan.scan_char.empty()) break;
    // The characters before the next "/" change only the cursor, scan_char
    // and scan_item, so no stop test can hold among them: they are taken
    // at once.  (Only from a whole cursor, whose steps of 1 are exact.)
    if (stream.cursor == static_cast<float>(position) && position > 0) {
      std::size_t from = static_cast<std::size_t>(position);
      // Items are short: a plain loop, not a library search.
      std::size_t to = from;
      while (to < window.size() && window[to] != '/') ++to;
      if (to > from) {
        if (scan.scan_item.size() + (to - from) > kMaxTextLength) [[unlikely]] {
          raise_failure(FailureCode::kIllegalCall);
        }
        scan.scan_item.append(window, from, to - from);
        set_to_char(scan.scan_char, window[to - 1]);
        stream.cursor = static_cast<float>(to);
      }
    }
  }
}

void find_longest_match(PerceptScan& scan, const Lexicon& lexicon, float threshold) {
  scan.match_found = false;
  scan.match_index = 0;
  scan.match_length = sum(scan.item_count, 1.0f);
  // Every length looks through slots 1 to count; a count that is never met
  // (not whole) runs the first look past the last slot.
  long last = search_end(lexicon.count);
  lexicon.require(last);
  const float count = scan.item_count;
  if (count >= 1 && count <= kMaxScanItems && count == static_cast<float>(static_cast<int>(count))) {
    // A whole count, as every scan leaves it: the same search counted in
    // whole numbers, the match length set once at the end.
    // The lengths whose text may be held, found without a branch on each;
    // the others cannot match, so only these are looked up, longest first.
    const std::size_t n = static_cast<std::size_t>(count);
    std::array<std::uint64_t, kMaxScanItems + 1> hashes;
    // Length 1 is tried last and only when no longer one matched: it is
    // looked up without the check (a lookup of a text not held finds
    // nothing), since a single item is nearly always held.
    hashes[1] = hash_end(scan.prefix_states[1], "");
    std::uint32_t maybe = 1u << 1;
    for (std::size_t k = 2; k <= n; ++k) {
      hashes[k] = hash_end(scan.prefix_states[k], "");
      maybe |= static_cast<std::uint32_t>(lexicon.may_hold_text(hashes[k])) << k;
    }
    std::size_t length = 1;  // where the search ends when nothing matches
    while (maybe != 0) {
      check_break();
      const std::size_t k = static_cast<std::size_t>(31 - std::countl_zero(maybe));
      maybe &= ~(1u << k);
      lexicon.for_each_slot_holding(scan.prefixes.view(k), hashes[k], last, [&](long slot) {
        if (lexicon.weight(slot) > threshold) {
          scan.match_found = true;
          scan.match_index = static_cast<float>(slot);
        }
      });
      if (scan.match_found) {
        length = k;
        break;
      }
    }
    scan.match_length = static_cast<float>(length);
    scan.search_slot = static_cast<float>(last);
    return;
  }
  do {
    check_break();
    scan.match_length = sum(scan.match_length, -1.0f);
    const long length = whole(scan.match_length);
    const std::string_view wanted = scan.prefix(length);
    // Slots come in increasing order, so the highest equal strong slot wins.
    lexicon.for_each_slot_holding(wanted, scan.prefix_hash(length), last, [&](long slot) {
      if (lexicon.weight(slot) > threshold) {
        scan.match_found = true;
        scan.match_index = static_cast<float>(slot);
      }
    });
    scan.search_slot = static_cast<float>(last);
  } while (!(scan.match_length == 1 || scan.match_found));
}

void reset_window_done(PerceptScan& scan) {
  // Without a branch: which way it goes depends on the text.
  scan.window_done = scan.window_done & !(scan.match_length < scan.item_count);
}

std::uint64_t form_percept(PerceptScan& scan, StreamWindow& stream, Lexicon& lexicon,
                           const LearningParameters& parameters, float percept_size) {
  scan.percept_text.clear();
  scan.unit_ends.clear();
  scan.units_taken = 0;
  scan.window_done = false;
  // The percept's hash state, folded from the own hashes of the items of
  // each unit taken (its text is the prefix of those items: the match is
  // by equality), while the sizes appended say that this holds.
  std::uint64_t state = kTextHashStart;
  bool folded = true;
  do {
    check_break();
    scan.units_taken = sum(scan.units_taken, 1.0f);
    start_pass(scan, parameters.max_items);
    scan_items(scan, stream, parameters.max_items);
    if (lexicon.count > 0 && scan.item_count > 0) {
      find_longest_match(scan, lexicon, parameters.threshold);
    } else {
      scan.match_found = false;
      scan.match_index = 0;
      scan.match_length = 1;
    }
    reset_window_done(scan);
    const std::size_t size_before = scan.percept_text.size();
    std::size_t items = 0;  // of the unit taken
    if (scan.match_found && lexicon.count > 0) {
      learn_matched_unit(scan, stream, lexicon, parameters);
      const float length = scan.match_length;
      items = length >= 1 && length <= scan.item_count ? static_cast<std::size_t>(length) : 0;
      folded &= static_cast<float>(items) == length;
    } else {
      learn_single_item(scan, stream, lexicon, parameters);
      items = scan.item_count >= 1 ? 1 : 0;  // prefix 1 is "" when none was scanned
    }
    folded &= scan.percept_text.size() - size_before == scan.prefixes.view(items).size();
    for (std::size_t k = 1; k <= items; ++k) state = fold_item(state, scan.item_hashes[k]);
    scan.unit_ends.push_back(scan.percept_text.size());
    // An equality test: a size that is not whole never ends the passes.
  } while (!(scan.units_taken == percept_size || scan.window_done));
  return folded ? hash_end(state, "") : text_hash(scan.percept_text);
}

}  // namespace unitlearn
