/*
 * Splits a test item into its "/"-ended items and regroups them greedily into the longest strong
 * units. read_unit has unit_items validate the text, turns the items into end offsets and walks
 * these from left to right, asking TestLexicon::strong about each candidate run. Nothing is kept
 * between calls.
 */
#include "testphase/reading.h"

#include <stdexcept>

namespace unitlearn {

std::vector<std::string_view> unit_items(std::string_view unit) {
  if (unit.empty() || unit.back() != '/') {
    throw std::invalid_argument("a test item is a unit: items each ended by \"/\", not \"" +
                                std::string(unit) + "\"");
  }
  std::vector<std::string_view> items;
  std::size_t at = 0;
  while (at < unit.size()) {
    std::size_t slash = unit.find('/', at);
    // The text ends in "/", so a slash is always found; one found at `at` itself means an empty
    // item, as in "tu//".
    if (slash == at) {
      throw std::invalid_argument("a test item holds an empty item (a record's end): \"" +
                                  std::string(unit) + "\"");
    }
    // The views point into the caller's text and last only as long as it does.
    items.push_back(unit.substr(at, slash - at));
    at = slash + 1;
  }
  return items;
}

std::vector<std::string> read_unit(const TestLexicon& lexicon, std::string_view unit,
                                   float threshold, int max_items) {
  if (max_items < 1 || max_items > 10) {
    throw std::invalid_argument("max_items is a whole number from 1 to 10");
  }
  std::vector<std::string_view> items = unit_items(unit);
  // ends[k]: where item k's "/" ends in `unit`.
  std::vector<std::size_t> ends;
  std::size_t at = 0;
  for (std::string_view item : items) {
    at += item.size() + 1;
    ends.push_back(at);
  }
  std::vector<std::string> pieces;
  std::size_t first = 0;  // the next item to read
  std::size_t start = 0;  // where it starts in `unit`
  while (first < items.size()) {
    // For "tu/pi/ro/" with max_items 3, ends is 3, 6, 9. If only "pi/ro/" is strong, no length
    // matches at 0 and "tu/" goes alone; then length 2 takes bytes 3 to 9.
    std::size_t longest = std::min<std::size_t>(static_cast<std::size_t>(max_items),
                                                items.size() - first);
    std::size_t taken = 1;  // an item alone when no strong unit starts here
    for (std::size_t length = longest; length >= 1; --length) {
      if (lexicon.strong(unit.substr(start, ends[first + length - 1] - start), threshold)) {
        taken = length;
        break;
      }
    }
    std::size_t end = ends[first + taken - 1];
    pieces.emplace_back(unit.substr(start, end - start));
    first += taken;
    start = end;
  }
  return pieces;
}

}  // namespace unitlearn
