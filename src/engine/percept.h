// Percept formation: the passes that take the step's units from the window,
// each the longest strong lexicon unit at the cursor or else the next item.
#ifndef UNITLEARN_ENGINE_PERCEPT_H_
#define UNITLEARN_ENGINE_PERCEPT_H_

#include <cstdint>

#include "engine/learning_parameters.h"
#include "engine/lexicon.h"
#include "engine/percept_scan.h"
#include "engine/stream_window.h"

namespace unitlearn {

// Runs the step's passes, learning each pass's unit (lexicon update), until
// `percept_size` units are taken or the window's usable text is used up.
// Returns text_hash(scan.percept_text), made from the items' hashes the
// passes kept.  The window must not change while it runs.
std::uint64_t form_percept(PerceptScan& scan, StreamWindow& stream, Lexicon& lexicon,
                  const LearningParameters& parameters, float percept_size);

// The start of a pass: item_count 0 and slots 1 to max_items cleared.  A
// max_items below 1 or of 11 or more fails with 9 (the scan tables have
// slots 1 to 10).
void start_pass(PerceptScan& scan, float max_items);

// One pass's scan of up to max_items items from the cursor.
void scan_items(PerceptScan& scan, StreamWindow& stream, float max_items);

// The longest scanned prefix equal to a unit whose weight exceeds
// `threshold`; the highest equal slot wins.  REQUIRES: the prefixes as scan_items
// left them (it looks them up by the hashes kept beside them).
void find_longest_match(PerceptScan& scan, const Lexicon& lexicon, float threshold);

// The window-done reset: a window_done set by the scan is cleared when the
// unit to be taken is shorter than what was scanned, so the items after it
// get a pass of their own.
void reset_window_done(PerceptScan& scan);

}  // namespace unitlearn

#endif  // UNITLEARN_ENGINE_PERCEPT_H_
