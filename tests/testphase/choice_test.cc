/*
 * Checks the choice probabilities, the familiarity measures, the seeded draws and the refusal of
 * bad input, on a small lexicon whose results can be worked out by hand. Two helpers supply the
 * lexicon and a rule, and the tests vary the trial, the familiarity and the choice kind around
 * them. The expected numbers rest on the lexicon's weights and the rule's threshold and item
 * limit, so a change to any of these means working them out again.
 */
#include "testphase/choice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace unitlearn {
namespace {

// A small final lexicon: a word learned whole, a part of another, and
// single syllables.
TestLexicon fixture() {
  // Texts and weights pair up by position. bu/ and ro/ share the weight 2 for the tie cases, la/
  // lies below the threshold of 1 that rule() sets, and ti/ is negative.
  return TestLexicon({"tu/pi/ro/", "go/la/", "bu/", "go/", "la/", "ro/", "ti/"},
                      {6.0f, 3.0f, 2.0f, 1.5f, 0.5f, 2.0f, -1.0f});
}

ChoiceRule rule(Familiarity familiarity, ChoiceKind kind, double tau = 0) {
  ChoiceRule r;
  r.familiarity = familiarity;
  r.kind = kind;
  r.tau = tau;
  // With threshold 1, la/ at 0.5 is too weak to count as a known unit in a parse, while go/la/ at
  // 3 is strong enough. Three items are just enough for tu/pi/ro/ to be read as one unit.
  r.threshold = 1;
  r.max_items = 3;
  return r;
}

TEST(ChoiceTest, ProbabilitiesOnHandComputedTrials) {
  const TestLexicon lexicon = fixture();
  // Luce divides the target's weight by the sum of both, 6 / (6 + 3), and gives 0.5 when both
  // count as 0. Softmax uses the difference over tau: (6 - 3) / 2 = 1.5, so p = 1 / (1 +
  // exp(-1.5)), about 0.818.
  const ChoiceRule luce = rule(Familiarity::kWeight, ChoiceKind::kLuce);
  const ChoiceRule soft = rule(Familiarity::kWeight, ChoiceKind::kSoftmax, 2);
  const ChoiceRule hard = rule(Familiarity::kWeight, ChoiceKind::kSoftmax, 0);
  const ChoiceRule parse = rule(Familiarity::kParse, ChoiceKind::kLuce);
  struct Case {
    const char* name;
    ChoiceRule rule;
    Trial trial;
    // The expected probability of choosing the trial's first item, the target.
    double p;
  };
  // The parse cases put the two reading scores through the Luce rule: 1 / (1 + 1/3) = 0.75, 1 / (1
  // + 1/2) = 2/3, and (1/2) / (1/2 + 1/3) = 0.6.
  const std::vector<Case> cases = {
      {"luce: 6 against 3", luce, {"tu/pi/ro/", "go/la/"}, 6.0 / 9.0},
      {"luce: a foil absent", luce, {"go/la/", "da/ro/pi/"}, 1.0},
      {"luce: both items absent", luce, {"pa/bi/ku/", "da/ro/pi/"}, 0.5},
      {"luce: a tie", luce, {"bu/", "ro/"}, 0.5},
      {"luce: a negative weight counts as 0", luce, {"ti/", "la/"}, 0.0},
      {"luce: negative and absent are both 0", luce, {"ti/", "zz/"}, 0.5},
      {"softmax: 6 - 3 at tau 2", soft, {"tu/pi/ro/", "go/la/"}, 1 / (1 + std::exp(-1.5))},
      {"softmax: 3 - 6 at tau 2", soft, {"go/la/", "tu/pi/ro/"}, 1 / (1 + std::exp(1.5))},
      {"softmax: both absent", soft, {"pa/bi/ku/", "da/ro/pi/"}, 0.5},
      {"tau 0: the heavier wins", hard, {"go/la/", "bu/"}, 1.0},
      {"tau 0: the lighter loses", hard, {"la/", "bu/"}, 0.0},
      {"tau 0: a tie", hard, {"bu/", "ro/"}, 0.5},
      {"tau 0: both absent", hard, {"pa/bi/ku/", "da/ro/pi/"}, 0.5},
      // tu/pi/ro/ is one unit (1); go/la/bu/ is go/la/ + bu/ (1/2);
      // da/ro/pi/ is three items (1/3).
      {"parse: one unit against three items", parse, {"tu/pi/ro/", "da/ro/pi/"}, 0.75},
      {"parse: one unit against two", parse, {"tu/pi/ro/", "go/la/bu/"}, 2.0 / 3.0},
      {"parse: two units against three", parse, {"go/la/bu/", "da/ro/pi/"}, 0.6},
      {"parse: both absent, read item by item", parse, {"pa/bi/ku/", "da/ro/pi/"}, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TrialOutcome> out = run_test_phase(lexicon, {c.trial}, c.rule, 1);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_DOUBLE_EQ(out[0].p, c.p);
  }
}

TEST(ChoiceTest, FamiliarityIsTheWeightOrTheReading) {
  const TestLexicon lexicon = fixture();
  const ChoiceRule weight = rule(Familiarity::kWeight, ChoiceKind::kLuce);
  const ChoiceRule parse = rule(Familiarity::kParse, ChoiceKind::kLuce);
  EXPECT_EQ(familiarity(lexicon, "tu/pi/ro/", weight), 6.0);
  // pi/ro/ occurs inside tu/pi/ro/ but is no entry of its own, so its weight is 0.
  EXPECT_EQ(familiarity(lexicon, "pi/ro/", weight), 0.0);
  // The negative weight comes back unchanged here; it counts as 0 only in the Luce probability.
  EXPECT_EQ(familiarity(lexicon, "ti/", weight), -1.0);
  EXPECT_EQ(familiarity(lexicon, "tu/pi/ro/", parse), 1.0);
  EXPECT_EQ(familiarity(lexicon, "la/go/la/", parse), 0.5);  // la/ is weak: la/ + go/la/
  // ti/ is too weak to be a unit, so the four items are read one by one, giving 1/4.
  EXPECT_EQ(familiarity(lexicon, "ti/ti/ti/ti/", parse), 0.25);
}

TEST(ChoiceTest, SimulatedChoicesFollowTheirSeed) {
  const TestLexicon lexicon = fixture();
  const ChoiceRule luce = rule(Familiarity::kWeight, ChoiceKind::kLuce);
  // Repeating one trial in a single run makes the share of target choices measurable. The two
  // certain trials follow at indexes 2000 and 2001, outside the counting loop.
  std::vector<Trial> trials(2000, Trial{"tu/pi/ro/", "go/la/"});
  trials.push_back({"go/la/", "da/ro/pi/"});  // p = 1: always the target
  trials.push_back({"ti/", "la/"});           // p = 0: never
  std::vector<TrialOutcome> a = run_test_phase(lexicon, trials, luce, 42);
  std::vector<TrialOutcome> b = run_test_phase(lexicon, trials, luce, 42);
  std::vector<TrialOutcome> c = run_test_phase(lexicon, trials, luce, 43);
  // Runs a and b share a seed and must agree on each trial, while c needs to differ from a only
  // once. The tolerance of 100 on this count is nearly five standard deviations, from sqrt(2000 *
  // 2/3 * 1/3).
  int chosen = 0;
  bool differs = false;
  for (std::size_t k = 0; k < 2000; ++k) {
    EXPECT_EQ(a[k].chose_target, b[k].chose_target);
    differs = differs || a[k].chose_target != c[k].chose_target;
    chosen += a[k].chose_target;
  }
  EXPECT_TRUE(differs);
  // p = 2/3 over 2000 draws: 1333 expected, SD about 21.
  EXPECT_NEAR(chosen, 1333, 100);
  EXPECT_TRUE(a[2000].chose_target);
  EXPECT_FALSE(a[2001].chose_target);
}

TEST(ChoiceTest, DrawsAreTheDocumentedGenerator) {
  // splitmix64 from 0: its first output is 0xe220a8397b1dcdaf.
  ChoiceDraws draws(0);
  // The shift keeps the top 53 bits, as many as a double holds exactly, and the factor 2^-53
  // brings them into [0, 1), here about 0.883. Nothing is rounded, so exact equality is the right
  // check.
  EXPECT_EQ(draws.next(), static_cast<double>(0xe220a8397b1dcdafULL >> 11) * 0x1.0p-53);
}

TEST(ChoiceTest, RefusesBadRulesAndItems) {
  const TestLexicon lexicon = fixture();
  struct Case {
    const char* name;
    ChoiceRule rule;
    Trial trial;
  };
  // rule() fills in a limit of 3, which is overwritten here with one value too high and one too
  // low.
  ChoiceRule parse_wide = rule(Familiarity::kParse, ChoiceKind::kLuce);
  parse_wide.max_items = 11;
  ChoiceRule parse_none = rule(Familiarity::kParse, ChoiceKind::kLuce);
  parse_none.max_items = 0;
  // Each row breaks one thing and keeps the rest valid, so a missing throw points to one check.
  // Not-a-number has its own row because a test such as tau < 0 is false for it. The bad item is
  // the target in some rows and the foil in another, so both must be checked.
  const std::vector<Case> cases = {
      {"negative tau", rule(Familiarity::kWeight, ChoiceKind::kSoftmax, -1), {"bu/", "ro/"}},
      {"tau not a number",
       rule(Familiarity::kWeight, ChoiceKind::kSoftmax, std::numeric_limits<double>::quiet_NaN()),
       {"bu/", "ro/"}},
      {"max_items 11", parse_wide, {"bu/", "ro/"}},
      {"max_items 0", parse_none, {"bu/", "ro/"}},
      {"a target without its final slash", rule(Familiarity::kWeight, ChoiceKind::kLuce),
       {"tupiro", "ro/"}},
      {"an empty foil", rule(Familiarity::kParse, ChoiceKind::kLuce), {"bu/", ""}},
      {"a record end inside", rule(Familiarity::kParse, ChoiceKind::kLuce), {"bu//ro/", "ro/"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(run_test_phase(lexicon, {c.trial}, c.rule, 1), std::invalid_argument);
  }
}

}  // namespace
}  // namespace unitlearn
