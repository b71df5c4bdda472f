/*
 * Folds the parallel unit and weight lists into one hash map, so that weight() answers from a
 * unit's first entry and strong() from its heaviest.
 */
#include "testphase/test_lexicon.h"

#include <algorithm>
#include <stdexcept>

namespace unitlearn {

TestLexicon::TestLexicon(const std::vector<std::string>& units,
                           const std::vector<float>& weights) {
  if (units.size() != weights.size()) {
    throw std::invalid_argument("a final lexicon needs one weight per unit");
  }
  entries_.reserve(units.size());
  for (std::size_t k = 0; k < units.size(); ++k) {
    // try_emplace leaves an existing entry untouched, so `first` keeps the earlier weight: 2 and
    // then 5 for one unit gives first 2, heaviest 5.
    auto [at, added] = entries_.try_emplace(units[k], Entry{weights[k], weights[k]});
    if (!added) at->second.heaviest = std::max(at->second.heaviest, weights[k]);
  }
}

float TestLexicon::weight(std::string_view unit) const {
  auto at = entries_.find(std::string(unit));
  return at == entries_.end() ? 0.0f : at->second.first;
}

bool TestLexicon::strong(std::string_view unit, float threshold) const {
  auto at = entries_.find(std::string(unit));
  return at != entries_.end() && at->second.heaviest > threshold;
}

}  // namespace unitlearn
