/*
 * Looks up gold units in a run's lexicon and scores the lexicon against them. A Ranking is built
 * once; the gold places, the top-k count and the mean weights are read from it, while the word
 * list is taken from the lexicon's own units and weights.
 */
#include "score/lexicon_scores.h"

#include <cmath>
#include <limits>
#include <unordered_set>

#include "score/ratios.h"

namespace unitlearn {

Ranking::Ranking(const FinalLexicon& lexicon) {
  place_.reserve(lexicon.units.size());
  for (std::size_t k = 0; k < lexicon.units.size(); ++k) {
    // try_emplace changes nothing when the unit is already there, so a repeated unit keeps its
    // first, better rank. Ranks are index + 1, which leaves 0 for a missing unit.
    place_.try_emplace(lexicon.units[k],
                       Place{static_cast<long>(k) + 1, static_cast<double>(lexicon.weights[k])});
  }
}

Place Ranking::place(std::string_view unit) const {
  auto found = place_.find(unit);
  return found == place_.end() ? Place{} : found->second;
}

std::vector<Place> gold_places(const Ranking& ranking, const GoldUnits& gold) {
  std::vector<Place> out;
  out.reserve(gold.words.size() + gold.part_words.size() + gold.nonwords.size());
  for (const std::vector<std::string>* units : {&gold.words, &gold.part_words, &gold.nonwords}) {
    for (const std::string& unit : *units) out.push_back(ranking.place(unit));
  }
  return out;
}

namespace {

// The mean weight of `units`, a missing one weighing 0, summed in order.
double mean_weight(const Ranking& ranking, const std::vector<std::string>& units) {
  // `units` must not be empty, as the sum is divided by its size; a unit listed twice counts
  // twice.
  double sum = 0;
  for (const std::string& unit : units) sum += ranking.place(unit).weight;
  return sum / static_cast<double>(units.size());
}

// The units a Python slice [:top] of n units keeps.
std::size_t slice_end(long long top, std::size_t n) {
  long long size = static_cast<long long>(n);
  // With n = 5, top = -2 keeps 3 units, top = -7 none and top = 9 all 5.
  if (top < 0) return static_cast<std::size_t>(std::max(0LL, size + top));
  return static_cast<std::size_t>(std::min(top, size));
}

}  // namespace

LexiconScores lexicon_scores(const FinalLexicon& lexicon, const Ranking& ranking,
                             const GoldUnits& gold, const std::vector<std::string>& distinct_words,
                             double top_k, const WordList& list) {
  LexiconScores out;
  long in_top = 0;
  for (const std::string& word : distinct_words) {
    Place p = ranking.place(word);
    // Rank 0 means missing and must not pass as a top rank.
    if (p.rank != 0 && static_cast<double>(p.rank) <= top_k) ++in_top;
  }
  out.words_in_top_k = static_cast<double>(in_top);
  out.word_minus_part_word =
      gold.words.empty() || gold.part_words.empty()
          ? std::numeric_limits<double>::quiet_NaN()
          : mean_weight(ranking, gold.words) - mean_weight(ranking, gold.part_words);

  // A set, so that a unit the lexicon holds twice is one guess in the precision.
  std::unordered_set<std::string_view> listed;
  const std::size_t n = lexicon.units.size();
  if (list.by_top) {
    for (std::size_t k = 0; k < slice_end(list.top, n); ++k) listed.insert(lexicon.units[k]);
  } else {
    for (std::size_t k = 0; k < n; ++k) {
      if (static_cast<double>(lexicon.weights[k]) > list.threshold) listed.insert(lexicon.units[k]);
    }
  }
  long hits = 0;
  for (const std::string& word : distinct_words) hits += listed.count(word) != 0 ? 1 : 0;
  // With 2 hits among 4 listed units and 5 gold words, precision is 0.5, recall 0.4 and F 0.4 /
  // 0.9, about 0.444.
  Ratios r = ratios(hits, static_cast<long>(listed.size()), static_cast<long>(distinct_words.size()));
  out.precision = r.precision;
  out.recall = r.recall;
  out.f = r.f;
  return out;
}

}  // namespace unitlearn
