// Lexicons written as lists of entries, and read back as lists, for the
// engine tests.
#ifndef UNITLEARN_TESTS_SUPPORT_LEXICON_ENTRIES_H_
#define UNITLEARN_TESTS_SUPPORT_LEXICON_ENTRIES_H_

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/lexicon.h"
#include "engine/text_table.h"

namespace unitlearn::testing {

struct Entry {
  std::string text;
  float weight;
  bool operator==(const Entry&) const = default;
};

inline void PrintTo(const Entry& e, std::ostream* os) { *os << "'" << e.text << "' " << e.weight; }

using Entries = std::vector<Entry>;

inline Lexicon make_lexicon(const Entries& entries) {
  Lexicon lexicon;
  long slot = 0;
  for (const Entry& e : entries) {
    ++slot;
    lexicon.make_room(slot);
    lexicon.set_unit(slot, e.text, e.weight);
  }
  lexicon.count = static_cast<float>(entries.size());
  return lexicon;
}

// Slots 1 to count.
inline Entries contents(const Lexicon& lexicon) {
  Entries entries;
  for (long k = 1; k <= static_cast<long>(lexicon.count); ++k) {
    entries.push_back({lexicon.unit(k), lexicon.weight(k)});
  }
  return entries;
}

// The slots from 1 to `last` that the lexicon's indexes say hold `text`,
// in the order it visits them.
inline std::vector<long> slots_holding(const Lexicon& lexicon, std::string_view text, long last) {
  std::vector<long> slots;
  lexicon.for_each_slot_holding(text, text_hash(text), last,
                                [&slots](long slot) { slots.push_back(slot); });
  return slots;
}

}  // namespace unitlearn::testing

#endif  // UNITLEARN_TESTS_SUPPORT_LEXICON_ENTRIES_H_
