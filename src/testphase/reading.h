// How the final lexicon reads a test item, without learning: the learner's
// own longest-match rule applied to the item alone, as a record of its own.
#ifndef UNITLEARN_TESTPHASE_READING_H_
#define UNITLEARN_TESTPHASE_READING_H_

#include <string>
#include <string_view>
#include <vector>

#include "testphase/test_lexicon.h"

namespace unitlearn {

// The item's items ("tu/pi/ro/" gives "tu", "pi", "ro", each without its
// "/").  Throws std::invalid_argument unless `unit` is a unit: one or more
// items, each non-empty and ended by "/".
std::vector<std::string_view> unit_items(std::string_view unit);

// The units the learner takes from `unit` from left to right: at each point
// the longest run of at most `max_items` items that is a strong unit of the
// lexicon (a weight above `threshold`), else the next item alone.  The
// pieces join back into `unit`.  REQUIRES: 1 <= max_items <= 10 (else
// throws std::invalid_argument), as a run's scan holds at most 10 items.
std::vector<std::string> read_unit(const TestLexicon& lexicon, std::string_view unit,
                                   float threshold, int max_items);

}  // namespace unitlearn

#endif  // UNITLEARN_TESTPHASE_READING_H_
