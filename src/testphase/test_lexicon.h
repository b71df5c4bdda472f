// A run's final lexicon as the test phase reads it: each unit's weight, and
// whether the learner would take it as a unit (a weight above its threshold).
#ifndef UNITLEARN_TESTPHASE_TEST_LEXICON_H_
#define UNITLEARN_TESTPHASE_TEST_LEXICON_H_

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "unitlearn/unitlearn.h"

namespace unitlearn {

class TestLexicon {
 public:
  // `units[k]` weighs `weights[k]`, heaviest first as a result file lists
  // them.  A unit held twice (only a preloaded lexicon can do that) has the
  // weight of its first entry, its better rank; it is strong when any of
  // its entries is.  REQUIRES: units.size() == weights.size() (else throws
  // std::invalid_argument).
  TestLexicon(const std::vector<std::string>& units, const std::vector<float>& weights);
  // A run's final lexicon as the library keeps it (RunResult::final_lexicon).
  explicit TestLexicon(const FinalLexicon& lexicon)
      : TestLexicon(lexicon.units, lexicon.weights) {}

  // The unit's weight; 0 when it is not in the lexicon.
  float weight(std::string_view unit) const;

  // True when some entry of the unit weighs more than `threshold`: the
  // learner's longest-match rule would take it.
  bool strong(std::string_view unit, float threshold) const;

 private:
  struct Entry {
    float first;    // the weight of its first entry
    float heaviest;  // the greatest weight of its entries
  };
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace unitlearn

#endif  // UNITLEARN_TESTPHASE_TEST_LEXICON_H_
