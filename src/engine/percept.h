// Percept formation: the passes that take the step's units from the window,
// each the longest strong lexicon unit at the cursor or else the next item.
#ifndef UNITLEARN_ENGINE_PERCEPT_H_
#define UNITLEARN_ENGINE_PERCEPT_H_

#include <array>
#include <cstddef>
#include <source_location>
#include <vector>

#include "base/failure.h"
#include "base/text.h"
#include "engine/learning_parameters.h"
#include "engine/lexicon.h"
#include "engine/stream_window.h"

namespace unitlearn {

inline constexpr long kMaxScanItems = 10;

struct PerceptScan {
  // Set afresh at every step.
  Text percept_text;
  std::vector<std::size_t> unit_ends;  // where each unit taken ends in percept_text
  float units_taken = 0;
  float window_done = 0;

  // Set afresh at every pass: slots 0 to 10; slot 0 stays "" and 0.
  float item_count = 0;
  std::array<Text, kMaxScanItems + 1> prefixes;
  std::array<float, kMaxScanItems + 1> prefix_ends{};

  // Kept from pass to pass and from step to step.
  Text scan_item;
  Text scan_char;
  float match_found = 0;
  float match_index = 0;
  float match_length = 0;
  float search_slot = 0;

  // Checked access to the scan tables: a slot outside 0 to 10 fails with 9.
  Text& prefix(long slot, const std::source_location& where = std::source_location::current()) {
    return prefixes[scan_slot(slot, where)];
  }
  float& prefix_end(long slot,
                    const std::source_location& where = std::source_location::current()) {
    return prefix_ends[scan_slot(slot, where)];
  }

 private:
  static std::size_t scan_slot(long slot, const std::source_location& where) {
    if (slot < 0 || slot > kMaxScanItems) [[unlikely]] {
      raise_failure(FailureCode::kSubscriptRange, where);
    }
    return static_cast<std::size_t>(slot);
  }
};

// Runs the step's passes, learning each pass's unit (lexicon update), until
// `percept_size` units are taken or the window's usable text is used up.
void form_percept(PerceptScan& scan, StreamWindow& stream, Lexicon& lexicon,
                  const LearningParameters& parameters, float percept_size);

// The start of a pass: item_count 0 and slots 1 to max_items cleared.  A
// max_items below 1 or of 11 or more fails with 9 (the scan tables have
// slots 1 to 10).
void start_pass(PerceptScan& scan, float max_items);

// One pass's scan of up to max_items items from the cursor.
void scan_items(PerceptScan& scan, StreamWindow& stream, float max_items);

// The longest scanned prefix equal to a unit whose weight exceeds
// `threshold`; the highest equal slot wins.
void find_longest_match(PerceptScan& scan, const Lexicon& lexicon, float threshold);

// The window-done reset: a window_done set by the scan is cleared when the
// unit to be taken is shorter than what was scanned, so the items after it
// get a pass of their own.
void reset_window_done(PerceptScan& scan);

}  // namespace unitlearn

#endif  // UNITLEARN_ENGINE_PERCEPT_H_
