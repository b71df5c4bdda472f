// A run's final lexicon against the gold lists of its language: the place
// of every gold unit, the words among the k heaviest units, the mean word
// weight minus the mean part-word weight, and the type precision, recall
// and F of the learner's word list against the gold words.
//
// The rules and their arithmetic are those of the Python package's
// evaluate module (its slow reference), value for value.
#ifndef UNITLEARN_SCORE_LEXICON_SCORES_H_
#define UNITLEARN_SCORE_LEXICON_SCORES_H_

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "unitlearn/unitlearn.h"

namespace unitlearn {

// The gold units of a language, as bytes, each list in its given order
// (a unit may be listed twice).
struct GoldUnits {
  std::vector<std::string> words;
  std::vector<std::string> part_words;
  std::vector<std::string> nonwords;
};

// A gold unit's rank (from 1; 0 when the unit is not in the lexicon) and
// weight (0 then).
struct Place {
  long rank = 0;
  double weight = 0;
};

// Where each unit of a lexicon stands; a unit held twice (only a preloaded
// lexicon can do that) counts at its better rank.  Views into `lexicon`,
// which must outlive the ranking.
class Ranking {
 public:
  explicit Ranking(const FinalLexicon& lexicon);
  Place place(std::string_view unit) const;

 private:
  std::unordered_map<std::string_view, Place> place_;
};

// How the learner's word list is taken from the lexicon: the units weighing
// more than `threshold`, or (by_top) the first `top` units as a Python
// slice [:top] takes them (a negative top leaves out that many at the end).
struct WordList {
  bool by_top = false;
  double threshold = 0;
  long long top = 0;
};

struct LexiconScores {
  double words_in_top_k = 0;
  double word_minus_part_word = 0;  // NaN when either list is empty
  double precision = 0;
  double recall = 0;
  double f = 0;
};

// The places of the words, then the part-words, then the nonwords.
std::vector<Place> gold_places(const Ranking& ranking, const GoldUnits& gold);

// `distinct_words`: the gold words, each once.
LexiconScores lexicon_scores(const FinalLexicon& lexicon, const Ranking& ranking,
                             const GoldUnits& gold, const std::vector<std::string>& distinct_words,
                             double top_k, const WordList& list);

}  // namespace unitlearn

#endif  // UNITLEARN_SCORE_LEXICON_SCORES_H_
