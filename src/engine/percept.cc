#include "engine/percept.h"

#include <utility>

#include "base/check_point.h"
#include "base/failure.h"
#include "base/single.h"
#include "engine/counted_loop.h"
#include "engine/lexicon_update.h"
#include "engine/same_text.h"

namespace unitlearn {
namespace {

std::size_t scan_slot(long slot, const std::source_location& where) {
  if (slot < 0 || slot > kMaxScanItems) [[unlikely]] {
    raise_failure(FailureCode::kSubscriptRange, where);
  }
  return static_cast<std::size_t>(slot);
}

// The character at `position` (1 = first), or -1 beyond the end.  A
// position below 1 fails with 5, as taking a piece there does.
int char_at(const Text& text, long position) {
  if (position < 1) [[unlikely]] raise_failure(FailureCode::kIllegalCall);
  if (static_cast<std::size_t>(position) > text.size()) return -1;
  return static_cast<unsigned char>(text[static_cast<std::size_t>(position - 1)]);
}

}  // namespace

Text& PerceptScan::prefix(long slot, const std::source_location& where) {
  return prefixes[scan_slot(slot, where)];
}

float& PerceptScan::prefix_end(long slot, const std::source_location& where) {
  return prefix_ends[scan_slot(slot, where)];
}

void start_pass(PerceptScan& scan, float max_items) {
  // Below 1 the scan's stop test could never hold.
  if (max_items < 1) raise_failure(FailureCode::kSubscriptRange);
  scan.item_count = 0;
  long slots = counted_passes(max_items);
  for (long k = 1; k <= slots; ++k) {
    check_break();
    scan.prefix(k).clear();
    scan.prefix_end(k) = 0;
  }
}

void scan_items(PerceptScan& scan, StreamWindow& stream, float max_items) {
  const Text& window = stream.window;
  for (;;) {
    check_break();
    stream.cursor = store(stream.cursor + 1.0L);
    int c = char_at(window, whole(stream.cursor));
    if (c < 0) {
      scan.scan_char.clear();
    } else {
      scan.scan_char.assign(1, static_cast<char>(c));
    }
    if (c == '/') {
      scan.item_count = store(scan.item_count + 1.0L);
      long k = whole(scan.item_count);
      scan.prefix_end(k) = stream.cursor;
      Text extended = scan.prefix(k - 1);
      append(extended, scan.scan_item);
      append(extended, '/');
      scan.prefix(k) = std::move(extended);
      scan.scan_item.clear();
      // The last "/" before the read-ahead character, or the one before a
      // record's closing "/": nothing after it may be scanned.
      if (stream.cursor == stream.window_length - 1.0L) scan.window_done = 1;
      if (char_at(window, whole(stream.cursor + 1.0L)) == '/') scan.window_done = 1;
    } else if (c >= 0) {
      append(scan.scan_item, static_cast<char>(c));
    }
    if (scan.item_count == max_items || scan.window_done == 1 || scan.scan_char.empty()) break;
  }
}

void find_longest_match(PerceptScan& scan, const Lexicon& lexicon, float threshold) {
  scan.match_found = 0;
  scan.match_index = 0;
  scan.match_length = store(scan.item_count + 1.0L);
  do {
    scan.match_length = store(scan.match_length - 1.0L);
    const Text& wanted = scan.prefix(whole(scan.match_length));
    // Every slot is looked at, so the highest equal strong slot wins.
    long last = search_end(lexicon.count);
    for (long slot = 1;; ++slot) {
      check_break();
      if (lexicon.weight(slot) > threshold && same_text(lexicon.unit(slot), wanted)) {
        scan.match_found = 1;
        scan.match_index = static_cast<float>(slot);
      }
      if (slot == last) break;
    }
    scan.search_slot = static_cast<float>(last);
  } while (!(scan.match_length == 1 || scan.match_found == 1));
}

void reset_window_done(PerceptScan& scan) {
  if (scan.window_done == 1 && scan.match_length < scan.item_count) scan.window_done = 0;
}

void form_percept(PerceptScan& scan, StreamWindow& stream, Lexicon& lexicon,
                  const LearningParameters& parameters, float percept_size) {
  scan.percept_text.clear();
  scan.unit_ends.clear();
  scan.units_taken = 0;
  scan.window_done = 0;
  do {
    check_break();
    scan.units_taken = store(scan.units_taken + 1.0L);
    start_pass(scan, parameters.max_items);
    scan_items(scan, stream, parameters.max_items);
    if (lexicon.count > 0 && scan.item_count > 0) {
      find_longest_match(scan, lexicon, parameters.threshold);
    } else {
      scan.match_found = 0;
      scan.match_index = 0;
      scan.match_length = 1;
    }
    reset_window_done(scan);
    if (scan.match_found == 1 && lexicon.count > 0) {
      learn_matched_unit(scan, stream, lexicon, parameters);
    } else {
      learn_single_item(scan, stream, lexicon, parameters);
    }
    scan.unit_ends.push_back(scan.percept_text.size());
    // An equality test: a size that is not whole never ends the passes.
  } while (!(scan.units_taken == percept_size || scan.window_done == 1));
}

}  // namespace unitlearn
