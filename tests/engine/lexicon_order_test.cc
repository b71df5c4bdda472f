#include "engine/lexicon_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/lexicon_entries.h"

namespace unitlearn {
namespace {

using testing::contents;
using testing::Entries;
using testing::make_lexicon;

TEST(LexiconOrderTest, StableByDecreasingWeightWithoutSpentUnits) {
  struct Case {
    const char* name;
    Entries before;
    Entries after;
  };
  const std::vector<Case> cases = {
      {"equal weights keep their slot order",
       {{"a/", 0.5f}, {"b/", 2}, {"c/", 0}, {"d/", 2}, {"e/", -0.25f}, {"f/", 1}, {"z/", 1}},
       {{"b/", 2}, {"d/", 2}, {"f/", 1}, {"z/", 1}, {"a/", 0.5f}}},
      {"zero is dropped, 1E-07 stays", {{"a/", 0}, {"b/", 1e-7f}}, {{"b/", 1e-7f}}},
      {"all spent", {{"a/", 0}, {"b/", -1}}, {}},
      {"empty", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Lexicon lexicon = make_lexicon(c.before);
    order_lexicon(lexicon);
    EXPECT_EQ(contents(lexicon), c.after);
    EXPECT_EQ(lexicon.count, static_cast<float>(c.after.size()));
  }
}

TEST(LexiconOrderTest, KeepsThe996FirstInOrder) {
  // Even slots weigh 2, odd ones 1: the 500 even slots, then the odd ones
  // from slot 1 on until 996 units are kept; 993 to 999 are cut.
  Entries before;
  for (int k = 1; k <= 1000; ++k) {
    std::string text = std::to_string(k);
    text.insert(0, 1, 'u');
    text += '/';
    before.push_back({text, k % 2 == 0 ? 2.0f : 1.0f});
  }
  Lexicon lexicon = make_lexicon(before);
  order_lexicon(lexicon);
  ASSERT_EQ(lexicon.count, 996);
  EXPECT_EQ(lexicon.unit(1), "u2/");
  EXPECT_EQ(lexicon.unit(500), "u1000/");
  EXPECT_EQ(lexicon.unit(501), "u1/");
  EXPECT_EQ(lexicon.weight(501), 1);
  EXPECT_EQ(lexicon.unit(996), "u991/");
}

TEST(LexiconOrderTest, NegativeCountBecomesZero) {
  Lexicon lexicon;
  lexicon.count = -2;
  order_lexicon(lexicon);
  EXPECT_EQ(lexicon.count, 0);
}

}  // namespace
}  // namespace unitlearn
