// The state of percept formation: what a step has taken so far, the scan of
// the current pass, and what the scan keeps from pass to pass and step to
// step.  Percept formation (percept.h) and the lexicon update
// (lexicon_update.h) both work on it.
#ifndef UNITLEARN_ENGINE_PERCEPT_SCAN_H_
#define UNITLEARN_ENGINE_PERCEPT_SCAN_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <source_location>
#include <vector>

#include "base/checked_slot.h"
#include "base/text.h"
#include "engine/text_table.h"

namespace unitlearn {

inline constexpr long kMaxScanItems = 10;

struct PerceptScan {
  // Set afresh at every step.
  Text percept_text;
  std::vector<std::size_t> unit_ends;  // where each unit taken ends in percept_text
  float units_taken = 0;
  bool window_done = false;  // the scan reached the end of the usable window

  // Set afresh at every pass: slots 0 to 10; slot 0 stays "" and 0.
  float item_count = 0;
  std::array<Text, kMaxScanItems + 1> prefixes;
  std::array<float, kMaxScanItems + 1> prefix_ends{};
  // The hash state of each prefix's items (text_table.h): text_hash of
  // prefix k is hash_end(prefix_states[k], "").  Slot 0 stays
  // kTextHashStart.
  std::array<std::uint64_t, kMaxScanItems + 1> prefix_states = start_states();

  // Kept from pass to pass and from step to step.
  Text scan_item;
  Text scan_char;
  bool match_found = false;
  float match_index = 0;
  float match_length = 0;
  float search_slot = 0;

  // Checked access to the scan tables: a slot outside 0 to 10 fails with 9.
  Text& prefix(long slot, const std::source_location& where = std::source_location::current()) {
    return prefixes[checked_slot(slot, 0, prefixes.size(), where)];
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
