// The test phase of one run: for each trial (a target and a foil), the
// probability that the model picks the target under a choice rule, and a
// simulated forced choice drawn with that probability.
//
// Familiarity of an item:
//   weight: its weight in the final lexicon, 0 when it is not there;
//   parse:  1 / m, where m is the number of units the learner's
//           longest-match rule reads the item as (read_unit): 1 for an item
//           read as one unit, 1/n for one read item by item.
// Choice rules, with f the familiarities:
//   luce:    P = f(target) / (f(target) + f(foil)), 0.5 when both are 0;
//            a negative weight counts as 0;
//   softmax: P = 1 / (1 + exp(-(f(target) - f(foil)) / tau)), tau >= 0; at
//            tau = 0 the more familiar item wins and a tie gives 0.5.
#ifndef UNITLEARN_TESTPHASE_CHOICE_H_
#define UNITLEARN_TESTPHASE_CHOICE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "testphase/test_lexicon.h"

namespace unitlearn {

enum class Familiarity {
  kWeight,  // the final weight
  kParse,   // 1 / the number of units the item is read as
};

enum class ChoiceKind {
  kLuce,     // ratio of familiarities
  kSoftmax,  // logistic in the difference, temperature tau
};

struct ChoiceRule {
  Familiarity familiarity = Familiarity::kWeight;
  ChoiceKind kind = ChoiceKind::kLuce;
  double tau = 0;         // softmax only: 0 or more
  float threshold = 1;    // parse only: a unit is taken above this weight
  int max_items = 3;      // parse only: the longest unit taken, 1 to 10
};

struct Trial {
  std::string target;
  std::string foil;
};

struct TrialOutcome {
  double target_familiarity = 0;
  double foil_familiarity = 0;
  double p = 0;              // the probability of choosing the target
  bool chose_target = false;  // the simulated choice
};

// Throws std::invalid_argument for a tau below 0 or not a number, or a
// max_items outside 1 to 10.
void check_rule(const ChoiceRule& rule);

double familiarity(const TestLexicon& lexicon, std::string_view item, const ChoiceRule& rule);

// P(target) from the two familiarities.  REQUIRES: check_rule(rule) passed.
double choice_probability(double target, double foil, const ChoiceRule& rule);

// Every trial's familiarities, probability and simulated choice.  The
// choices come from the generator `ChoiceDraws(choice_seed)`, one draw per
// trial in order: the target is chosen when the draw is below p.  Throws
// std::invalid_argument for a bad rule or an item that is no unit.
std::vector<TrialOutcome> run_test_phase(const TestLexicon& lexicon,
                                         const std::vector<Trial>& trials,
                                         const ChoiceRule& rule, std::uint64_t choice_seed);

// The simulated choices' generator: splitmix64 from the seed, each draw the
// top 53 bits of an output as a double in [0, 1).  The same on every
// machine.
class ChoiceDraws {
 public:
  explicit ChoiceDraws(std::uint64_t seed) : state_(seed) {}
  double next();

 private:
  std::uint64_t state_;  // advanced by a fixed odd step per draw
};

}  // namespace unitlearn

#endif  // UNITLEARN_TESTPHASE_CHOICE_H_
