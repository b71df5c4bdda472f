/*
 * Checks how an item made of slash-ended parts is split, from the left, into the longest strong
 * units of a lexicon. Each lexicon starts as a list of unit and weight pairs: lexicon_of turns it
 * into the TestLexicon that read_unit searches, while reference_reading scans the same pairs
 * directly. A table of named cases fixes the rules, a sweep over generated lexicons compares the
 * two readings, and the last tests cover refused arguments and the lookup of weights.
 */
#include "testphase/reading.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace unitlearn {
namespace {

using Entries = std::vector<std::pair<std::string, float>>;

TestLexicon lexicon_of(const Entries& entries) {
  std::vector<std::string> units;
  std::vector<float> weights;
  for (const auto& [unit, weight] : entries) {
    units.push_back(unit);
    weights.push_back(weight);
  }
  return TestLexicon(units, weights);
}

// The slow reading, for comparison: at each point, every entry of the
// lexicon is tried as a prefix of what is left; the longest strong one of
// at most max_items items is taken, else one item.
std::vector<std::string> reference_reading(const Entries& entries, const std::string& unit,
                                           float threshold, int max_items) {
  std::vector<std::string> pieces;
  std::string rest = unit;
  while (!rest.empty()) {
    // The fallback keeps its slash: for "pi/ro/" find gives 2, so three characters, "pi/", are
    // taken. The input must end in a slash, because npos + 1 wraps to 0 and an empty piece would
    // never shorten rest.
    std::string best = rest.substr(0, rest.find('/') + 1);
    for (const auto& [candidate, weight] : entries) {
      int items = 0;
      for (char c : candidate) items += c == '/';
      // Both comparisons are strict: a weight equal to the threshold is not strong, and a
      // candidate no longer than the current best, such as a duplicate, changes nothing.
      if (weight > threshold && items <= max_items && rest.starts_with(candidate) &&
          candidate.size() > best.size() && !candidate.empty()) {
        best = candidate;
      }
    }
    pieces.push_back(best);
    rest = rest.substr(best.size());
  }
  return pieces;
}

TEST(ReadingTest, LongestStrongUnitFromTheLeft) {
  struct Case {
    const char* name;
    Entries lexicon;
    std::string item;
    float threshold;
    int max_items;
    std::vector<std::string> pieces;
  };
  // In the greedy row "tu/pi/" of weight 2 is taken first. That leaves "ro/da/", so "pi/ro/da/"
  // cannot match despite its weight of 9.
  const std::vector<Case> cases = {
      {"one unit", {{"tu/pi/ro/", 4}}, "tu/pi/ro/", 1, 3, {"tu/pi/ro/"}},
      {"an empty lexicon: item by item", {}, "tu/pi/ro/", 1, 3, {"tu/", "pi/", "ro/"}},
      {"a weak unit is not taken", {{"tu/pi/ro/", 1}}, "tu/pi/ro/", 1, 3, {"tu/", "pi/", "ro/"}},
      {"the longest wins", {{"tu/pi/", 9}, {"tu/pi/ro/", 2}}, "tu/pi/ro/", 1, 3, {"tu/pi/ro/"}},
      {"greedy, not best", {{"tu/pi/", 2}, {"pi/ro/da/", 9}}, "tu/pi/ro/da/", 1, 4,
       {"tu/pi/", "ro/", "da/"}},
      {"no unit longer than max_items", {{"tu/pi/ro/", 4}, {"tu/pi/", 2}}, "tu/pi/ro/", 1, 2,
       {"tu/pi/", "ro/"}},
      {"a unit across the item's end is no match", {{"ro/go/", 5}}, "tu/pi/ro/", 1, 3,
       {"tu/", "pi/", "ro/"}},
      {"a duplicate is strong when any entry is", {{"go/la/", 0.5f}, {"go/la/", 3}}, "go/la/",
       1, 3, {"go/la/"}},
      {"a higher threshold", {{"tu/pi/", 2}, {"ro/", 5}}, "tu/pi/ro/", 2, 3,
       {"tu/", "pi/", "ro/"}},
      {"items of several characters", {{"bla/", 2}, {"bla/ki/", 2}}, "bla/kii/", 1, 3,
       {"bla/", "kii/"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> got = read_unit(lexicon_of(c.lexicon), c.item, c.threshold,
                                             c.max_items);
    EXPECT_EQ(got, c.pieces);
    // The slow reading must meet the same hand-written rows, since the sweep below has no other
    // standard to compare with.
    EXPECT_EQ(got, reference_reading(c.lexicon, c.item, c.threshold, c.max_items));
  }
}

TEST(ReadingTest, AgreesWithTheSlowReadingOverManyLexicons) {
  // Every lexicon of units over two syllables up to three items long, each
  // in or out and strong or weak by a pattern, read on items up to five.
  std::vector<std::string> units;
  for (const char* a : {"ba/", "di/"}) {
    units.push_back(a);
    for (const char* b : {"ba/", "di/"}) {
      units.push_back(std::string(a) + b);
      for (const char* c : {"ba/", "di/"}) units.push_back(std::string(a) + b + c);
    }
  }
  std::vector<std::string> items = {"ba/di/ba/di/ba/", "di/di/ba/", "ba/ba/ba/ba/", "di/"};
  for (unsigned pattern = 0; pattern < 3000; pattern += 7) {
    Entries entries;
    for (std::size_t k = 0; k < units.size(); ++k) {
      // Code 0 leaves the unit out, 1 makes it weak and 2 strong. Pattern 7 gives 7 % 3 = 1 for
      // unit 0, 3 % 3 = 0 for unit 1 and 1 for unit 2. There are 14 units, so the last two share
      // the shifts of the first two.
      unsigned code = (pattern >> (k % 12)) % 3;
      if (code != 0) entries.push_back({units[k], code == 2 ? 3.0f : 0.5f});
    }
    TestLexicon lexicon = lexicon_of(entries);
    for (const std::string& item : items) {
      for (int max_items = 1; max_items <= 3; ++max_items) {
        ASSERT_EQ(read_unit(lexicon, item, 1, max_items),
                  reference_reading(entries, item, 1, max_items))
            << "pattern " << pattern << " item " << item << " max_items " << max_items;
      }
    }
  }
}

TEST(ReadingTest, RefusesWhatIsNoUnit) {
  TestLexicon lexicon = lexicon_of({});
  // In order: nothing at all, no slash, no slash at the end, an empty first part and an empty
  // middle part.
  for (const char* item : {"", "tupiro", "tu/pi", "/tu/", "tu//pi/"}) {
    SCOPED_TRACE(item);
    EXPECT_THROW(read_unit(lexicon, item, 1, 3), std::invalid_argument);
  }
  // The item is well formed here, so the refusal comes from max_items being 0.
  EXPECT_THROW(read_unit(lexicon, "tu/", 1, 0), std::invalid_argument);
}

TEST(ReadingTest, WeightsOfDuplicatesAndAbsentUnits) {
  TestLexicon lexicon = lexicon_of({{"go/la/", 3}, {"go/la/", 5}, {"bu/", 2}});
  EXPECT_EQ(lexicon.weight("go/la/"), 3.0f);  // its first entry, the better rank
  EXPECT_EQ(lexicon.weight("la/"), 0.0f);
  // strong looks past the first entry: 3 is below the threshold of 4, but the second entry's 5
  // exceeds it.
  EXPECT_TRUE(lexicon.strong("go/la/", 4));
  EXPECT_FALSE(lexicon.strong("bu/", 2));
  EXPECT_THROW(TestLexicon({"a/"}, {}), std::invalid_argument);
  // From the final lexicon a library run keeps.
  FinalLexicon kept{{"go/la/", "bu/"}, {3.0f, 0.5f}};
  TestLexicon from_run(kept);
  EXPECT_EQ(from_run.weight("go/la/"), 3.0f);
  // "bu/" is weak at 0.5 and still comes out, as the single part taken when no strong unit
  // matches.
  EXPECT_EQ(read_unit(from_run, "go/la/bu/", 1, 3), (std::vector<std::string>{"go/la/", "bu/"}));
}

}  // namespace
}  // namespace unitlearn
