/*
 * Simulates a two-choice test: a trial's target and foil each get a familiarity from the lexicon,
 * the rule turns the pair into the probability of choosing the target, and one random draw
 * decides. The rule is checked once, before the first trial.
 */
#include "testphase/choice.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "testphase/reading.h"

namespace unitlearn {

void check_rule(const ChoiceRule& rule) {
  // Written as a negation so that a NaN tau is refused too.
  if (rule.kind == ChoiceKind::kSoftmax && !(rule.tau >= 0)) {
    throw std::invalid_argument("softmax needs a temperature tau of 0 or more");
  }
  if (rule.familiarity == Familiarity::kParse && (rule.max_items < 1 || rule.max_items > 10)) {
    throw std::invalid_argument("max_items is a whole number from 1 to 10");
  }
}

double familiarity(const TestLexicon& lexicon, std::string_view item, const ChoiceRule& rule) {
  if (rule.familiarity == Familiarity::kParse) {
    std::size_t pieces = read_unit(lexicon, item, rule.threshold, rule.max_items).size();
    // An item read as one piece gets 1, one read as three pieces 1/3.
    return 1.0 / static_cast<double>(pieces);
  }
  unit_items(item);  // refuses what is no unit, as the parse does
  return lexicon.weight(item);
}

double choice_probability(double target, double foil, const ChoiceRule& rule) {
  if (rule.kind == ChoiceKind::kLuce) {
    // Negative values count as 0, which keeps the ratio within 0 .. 1: 3 against 1 gives 0.75, 3
    // against -1 gives 1.
    target = std::max(target, 0.0);
    foil = std::max(foil, 0.0);
    return target + foil == 0 ? 0.5 : target / (target + foil);
  }
  double difference = target - foil;
  // Handled apart because the division below needs a tau other than 0.
  if (rule.tau == 0) return difference > 0 ? 1.0 : difference < 0 ? 0.0 : 0.5;
  // The form that never overflows: exp of a non-positive number.
  double z = difference / rule.tau;
  if (z >= 0) return 1.0 / (1.0 + std::exp(-z));
  double e = std::exp(z);
  return e / (1.0 + e);
}

std::vector<TrialOutcome> run_test_phase(const TestLexicon& lexicon,
                                         const std::vector<Trial>& trials,
                                         const ChoiceRule& rule, std::uint64_t choice_seed) {
  check_rule(rule);
  ChoiceDraws draws(choice_seed);
  std::vector<TrialOutcome> out;
  out.reserve(trials.size());
  for (const Trial& trial : trials) {
    TrialOutcome o;
    o.target_familiarity = familiarity(lexicon, trial.target, rule);
    o.foil_familiarity = familiarity(lexicon, trial.foil, rule);
    o.p = choice_probability(o.target_familiarity, o.foil_familiarity, rule);
    // A draw can be 0 but not 1, so p = 1 always chooses the target and p = 0 never does.
    o.chose_target = draws.next() < o.p;
    out.push_back(o);
  }
  return out;
}

double ChoiceDraws::next() {
  state_ += 0x9e3779b97f4a7c15ULL;
  std::uint64_t z = state_;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  z ^= z >> 31;
  // The top 53 bits fit a double exactly; scaled by 2^-53 they run from 0 to 1 - 2^-53.
  return static_cast<double>(z >> 11) * 0x1.0p-53;
}

}  // namespace unitlearn
