// The state of percept formation: what a step has taken so far, the scan of
// the current pass, and what the scan keeps from pass to pass and step to
// step.  Percept formation (percept.h) and the lexicon update
// (lexicon_update.h) both work on it.
#ifndef UNITLEARN_ENGINE_PERCEPT_SCAN_H_
#define UNITLEARN_ENGINE_PERCEPT_SCAN_H_

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <source_location>
#include <string_view>
#include <vector>

#include "base/checked_slot.h"
#include "base/text.h"
#include "engine/text_table.h"

namespace unitlearn {

inline constexpr long kMaxScanItems = 10;

// A pass's prefixes, slots 0 to 10, each a span of one text: a scan adds
// each item once (the prefix it extends ends where the text ends) instead
// of copying every shorter prefix again.  Slot 0 stays "".
class PrefixTexts {
 public:
  // REQUIRES: slot <= 10.  Valid until the prefixes next change.
  std::string_view view(std::size_t slot) const {
    return std::string_view(bytes_).substr(spans_[slot].start, spans_[slot].size);
  }
  // Slot `slot` as a text of its own.
  Text operator[](std::size_t slot) const { return Text(view(slot)); }

  // Slot `slot` (1 to 10) holds slot - 1's prefix followed by `item` and
  // "/".  The caller checks the length.
  void extend(std::size_t slot, std::string_view item) {
    const Span shorter = spans_[slot - 1];
    Span& span = spans_[slot];
    if (shorter.size == 0) {
      span.start = bytes_.size();
    } else if (shorter.start + shorter.size == bytes_.size()) {
      span.start = shorter.start;
    } else {
      // Only a scan run without start_pass extends a prefix that was not
      // the last one made.
      const Text copy(view(slot - 1));
      span.start = bytes_.size();
      bytes_ += copy;
    }
    bytes_.append(item);
    bytes_.push_back('/');
    span.size = shorter.size + item.size() + 1;
    filled_ |= 1u << slot;
  }

  // Slots slot + 1 to slot + n hold slot's prefix followed by the first
  // sizes[1], ..., sizes[n] bytes of `items` (each ending with its "/"):
  // a scan's items added at once, the same texts as n calls of extend().
  // REQUIRES: slot + n <= 10; sizes rising, the last one items.size().
  // The caller checks the length.
  void extend_items(std::size_t slot, std::string_view items, const std::size_t* sizes,
                    std::size_t n) {
    const Span shorter = spans_[slot];
    std::size_t start = bytes_.size();
    if (shorter.size != 0) {
      if (shorter.start + shorter.size == bytes_.size()) {
        start = shorter.start;
      } else {
        const Text copy(view(slot));
        bytes_ += copy;
      }
    }
    bytes_.append(items);
    for (std::size_t j = 1; j <= n; ++j) spans_[slot + j] = {start, shorter.size + sizes[j]};
    filled_ |= ((2u << n) - 2) << slot;
  }

  // Slot `slot` "" (a pass's start clears slots 1 to max_items).
  void clear(std::size_t slot) {
    spans_[slot] = {};
    filled_ &= ~(1u << slot);
  }

  // Slots 1 to n "" at once.  REQUIRES: n <= 10.
  void clear_first(std::size_t n) {
    // A fixed loop over all ten, which the compiler lays out whole.
    for (std::size_t k = 1; k <= static_cast<std::size_t>(kMaxScanItems); ++k) {
      if (k <= n) spans_[k] = Span{};
    }
    filled_ &= ~((2u << n) - 2);
  }

  // Drops the bytes no slot holds; a pass's start calls it once its slots
  // are cleared.  Slots it did not clear keep their texts (only a
  // max_items that is not whole leaves any there).
  void compact() {
    if (filled_ == 0) {
      bytes_.clear();
      return;
    }
    Text kept;
    for (Span& span : spans_) {
      const std::size_t start = kept.size();
      kept.append(std::string_view(bytes_).substr(span.start, span.size));
      span.start = start;
    }
    bytes_.swap(kept);
  }

 private:
  struct Span {
    std::size_t start = 0;
    std::size_t size = 0;
  };
  Text bytes_;
  std::array<Span, kMaxScanItems + 1> spans_{};
  // Bit k set while slot k is not "" (so that a pass's start need not read
  // the spans it has just cleared).
  std::uint32_t filled_ = 0;
};

struct PerceptScan {
  // Set afresh at every step.
  Text percept_text;
  std::vector<std::size_t> unit_ends;  // where each unit taken ends in percept_text
  float units_taken = 0;
  bool window_done = false;  // the scan reached the end of the usable window

  // Set afresh at every pass: slots 0 to 10; slot 0 stays "" and 0.
  float item_count = 0;
  // Prefix k: the pass's first k items, each with its "/"; prefixes[k] is
  // a copy of it, prefix(k) a view.
  PrefixTexts prefixes;
  std::array<float, kMaxScanItems + 1> prefix_ends{};
  // The hash state of each prefix's items (text_table.h): text_hash of
  // prefix k is hash_end(prefix_states[k], "").  Slot 0 stays
  // kTextHashStart.
  std::array<std::uint64_t, kMaxScanItems + 1> prefix_states = start_states();
  // The own hash (item_hash) of prefix k's last item: prefix_states[k] is
  // fold_item(prefix_states[k - 1], item_hashes[k]) for the prefixes a
  // scan made.  Slot 0 is never read.
  std::array<std::uint64_t, kMaxScanItems + 1> item_hashes{};

  // Kept from pass to pass and from step to step.
  Text scan_item;
  Text scan_char;
  bool match_found = false;
  float match_index = 0;
  float match_length = 0;
  float search_slot = 0;

  // Checked access to the scan tables: a slot outside 0 to 10 fails with 9.
  // prefix(slot) is valid until the prefixes next change.
  std::string_view prefix(long slot, const std::source_location& where =
                                         std::source_location::current()) const {
    return prefixes.view(checked_slot(slot, 0, kMaxScanItems + 1, where));
  }
  float& prefix_end(long slot,
                    const std::source_location& where = std::source_location::current()) {
    return prefix_ends[checked_slot(slot, 0, prefix_ends.size(), where)];
  }
  // text_hash(prefix(slot)), checked as prefix() is.
  std::uint64_t prefix_hash(long slot, const std::source_location& where =
                                           std::source_location::current()) const {
    return hash_end(prefix_states[checked_slot(slot, 0, prefix_states.size(), where)], "");
  }

 private:
  static std::array<std::uint64_t, kMaxScanItems + 1> start_states() {
    std::array<std::uint64_t, kMaxScanItems + 1> states;
    states.fill(kTextHashStart);
    return states;
  }
};

}  // namespace unitlearn

#endif  // UNITLEARN_ENGINE_PERCEPT_SCAN_H_
