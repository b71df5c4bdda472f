#include "engine/lexicon_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/lexicon_entries.h"

namespace unitlearn {
namespace {

using testing::contents;
using testing::Entries;
using testing::Entry;
using testing::make_lexicon;
using testing::slots_holding;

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

// After an ordering, only the units whose weight changed move (each
// lowered one back, each raised or added one forward); the order must be
// the one a full ordering gives, and every unit's text found at its slot.
TEST(LexiconOrderTest, ChangedUnitsMoveToWhereAFullOrderingPutsThem) {
  struct Change {
    long slot;  // 0: a unit added
    float amount;  // added to the weight; an added unit's weight
    const char* text = "";
  };
  struct Case {
    const char* name;
    Entries before;  // in order
    std::vector<Change> changes;
    Entries after;
  };
  const Entries abcd = {{"a/", 5}, {"b/", 4}, {"c/", 3}, {"d/", 2}};
  const std::vector<Case> cases = {
      {"lowered to its next unit's weight: it stays first", abcd, {{1, -1}},
       {{"a/", 4}, {"b/", 4}, {"c/", 3}, {"d/", 2}}},
      {"lowered as far as its next unit was, that one raised past it", abcd, {{1, -1}, {2, 2}},
       {{"b/", 6}, {"a/", 4}, {"c/", 3}, {"d/", 2}}},
      {"lowered past a lowered one and an unchanged one", abcd, {{1, -3.5f}, {3, -0.5f}},
       {{"b/", 4}, {"c/", 2.5f}, {"d/", 2}, {"a/", 1.5f}}},
      {"lowered in the last slot held, added units behind it heavier and lighter", abcd,
       {{4, -1.5f}, {0, 3, "e/"}, {0, 0.25f, "f/"}},
       {{"a/", 5}, {"b/", 4}, {"c/", 3}, {"e/", 3}, {"d/", 0.5f}, {"f/", 0.25f}}},
      {"raised to equal weights keep their slot order, before an equal unchanged one", abcd,
       {{3, 2}, {4, 3}},
       {{"a/", 5}, {"c/", 5}, {"d/", 5}, {"b/", 4}}},
      {"raised ones pass each other, one to an unchanged one's weight", abcd, {{3, 1.5f}, {4, 3}},
       {{"a/", 5}, {"d/", 5}, {"c/", 4.5f}, {"b/", 4}}},
      {"lowered to 0 and below leave; raised from below 0 stays out", abcd,
       {{2, -4}, {3, -4}, {4, -2}},
       {{"a/", 5}}},
      {"an added unit heavier than all", abcd, {{0, 9, "e/"}, {2, -3.5f}},
       {{"e/", 9}, {"a/", 5}, {"c/", 3}, {"d/", 2}, {"b/", 0.5f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Lexicon lexicon = make_lexicon(c.before);
    order_lexicon(lexicon);
    ASSERT_EQ(contents(lexicon), c.before);
    for (const Change& change : c.changes) {
      if (change.slot == 0) {
        lexicon.add_unit(change.text, change.amount);
      } else {
        lexicon.add_to_weight(change.slot, change.amount);
      }
    }
    order_lexicon(lexicon);
    EXPECT_EQ(contents(lexicon), c.after);
    for (long k = 1; k <= static_cast<long>(lexicon.count); ++k) {
      const std::string text(lexicon.unit(k));
      EXPECT_EQ(slots_holding(lexicon, text, static_cast<long>(lexicon.count)),
                std::vector<long>{k})
          << text;
    }
  }
}

// A full lexicon: the units added that belong before the last ones cut
// those from the 996.
TEST(LexiconOrderTest, AddedUnitsCutTheLastOnesFromAFullLexicon) {
  Entries before;
  for (int k = 1; k <= 996; ++k) {
    // Appended piece by piece: GCC 12 warns falsely on a concatenation.
    std::string text = "u";
    text += std::to_string(k);
    text += '/';
    before.push_back({text, static_cast<float>(1000 - k)});
  }
  Lexicon lexicon = make_lexicon(before);
  order_lexicon(lexicon);
  lexicon.add_unit("new/", 500.5f);
  lexicon.add_unit("newer/", 4.5f);
  lexicon.add_unit("light/", 1);
  lexicon.add_to_weight(10, -988);  // 2: lighter than all but "light/"
  order_lexicon(lexicon);
  ASSERT_EQ(lexicon.count, 996);
  EXPECT_EQ(lexicon.unit(9), "u9/");
  EXPECT_EQ(lexicon.unit(10), "u11/");
  EXPECT_EQ(lexicon.unit(498), "u499/");
  EXPECT_EQ(lexicon.unit(499), "new/");
  EXPECT_EQ(lexicon.unit(500), "u500/");
  EXPECT_EQ(lexicon.unit(995), "u995/");
  EXPECT_EQ(lexicon.unit(996), "newer/");
  for (const char* cut : {"u996/", "u10/", "light/"}) {
    EXPECT_TRUE(slots_holding(lexicon, cut, 996).empty()) << cut;
  }
}

// Far moves on a full lexicon, where the records learn their slots by
// following the moves: each case changes an ordered lexicon of 996 units
// (weights on a coarse grid, so that many tie) and must give the order a
// stable sort gives, with every text found at its slot.
TEST(LexiconOrderTest, FarMovesOnAFullLexiconGiveTheStableOrder) {
  struct Change {
    long slot;  // 0: a unit added
    float amount;  // added to the weight; an added unit's weight
  };
  struct Case {
    const char* name;
    std::vector<Change> changes;
  };
  // Slot k weighs 250 - (k / 4) / 4, k / 4 whole (four units a weight):
  // 250 down to 187.75.
  const std::vector<Case> cases = {
      {"an added unit to slot 1", {{0, 300}}},
      {"the last slot's unit to slot 1", {{996, 400}}},
      {"the last slot's unit to a tie, after the units of its weight", {{996, 12.25f}}},
      {"added units beyond 996 that tie and pass each other",
       {{0, 200}, {0, 200}, {0, 220}, {0, 200.25f}, {0, 0.5f}}},
      {"overlapping spans ending at the same slots",
       {{990, 12}, {993, 13}, {0, 200.5f}, {0, 199.5f}}},
      {"raised units landing on each other's weights", {{700, 0.25f}, {800, 6.25f}, {900, 12.5f}}},
      {"five moves: more than one vector pass takes",
       {{0, 190}, {0, 195}, {0, 205}, {0, 215}, {0, 230}, {500, 20}}},
      {"a raised unit and a lowered one crossing", {{10, -60}, {900, 60}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Entries before;
    for (int k = 1; k <= 996; ++k) {
      std::string text = "u";
      text += std::to_string(k);
      text += '/';
      before.push_back({text, 250 - static_cast<float>(k / 4) / 4});
    }
    Lexicon lexicon = make_lexicon(before);
    order_lexicon(lexicon);
    ASSERT_EQ(contents(lexicon), before);
    Entries plain = before;
    int added = 0;
    for (const Change& change : c.changes) {
      if (change.slot == 0) {
        std::string text = "new";
        text += std::to_string(++added);
        text += '/';
        lexicon.add_unit(text, change.amount);
        plain.push_back({text, change.amount});
      } else {
        lexicon.add_to_weight(change.slot, change.amount);
        Entry& e = plain[static_cast<std::size_t>(change.slot - 1)];
        e.weight = e.weight + change.amount;
      }
    }
    order_lexicon(lexicon);
    std::stable_sort(plain.begin(), plain.end(),
                     [](const Entry& a, const Entry& b) { return a.weight > b.weight; });
    plain.resize(996);
    EXPECT_EQ(contents(lexicon), plain);
    for (long k = 1; k <= static_cast<long>(lexicon.count); ++k) {
      const std::string text(lexicon.unit(k));
      ASSERT_EQ(slots_holding(lexicon, text, static_cast<long>(lexicon.count)),
                std::vector<long>{k})
          << text;
    }
  }
}

// Orderings in a row on a full lexicon, each after a decay of all and then
// the changes that interference, bonuses and new units make, as the
// clusters a step has: runs of adjacent units lowered (by one drop or
// each its own, some to exactly a neighbour's weight), raised units whose
// far moves overlap, and added units, on weights on a coarse grid so that
// ties meet every edge of a run and of a move.  Each ordering must give
// the stable order of a plain list, cut at 996, with every text found at
// its slot.
TEST(LexiconOrderTest, RunsOfLoweredUnitsAndOverlappingFarMovesGiveTheStableOrder) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    Entries plain;
    for (int k = 1; k <= 996; ++k) {
      std::string text = "u";
      text += std::to_string(k);
      text += '/';
      plain.push_back({text, 100 - static_cast<float>(k / 8) / 8});
    }
    Lexicon lexicon = make_lexicon(plain);
    order_lexicon(lexicon);
    ASSERT_EQ(contents(lexicon), plain);
    const float grid[] = {0, 0.125f, 0.25f, 0.375f, 1, 2.5f};
    int added = 0;
    for (int round = 0; round < 30; ++round) {
      SCOPED_TRACE(::testing::Message() << "round " << round);
      const long held = static_cast<long>(lexicon.count);
      // The decay of all keeps the order known.
      const float decay = 0.0078125f;
      lexicon.lose_everywhere(held, decay);
      for (Entry& e : plain) e.weight = e.weight - decay;
      auto change = [&](long slot, float amount) {
        lexicon.add_to_weight(slot, amount);
        Entry& e = plain[static_cast<std::size_t>(slot - 1)];
        e.weight = e.weight + amount;
      };
      // Runs of adjacent lowered units, the last slots included.
      const int runs = 2 + static_cast<int>(random() % 12);
      for (int r = 0; r < runs; ++r) {
        const long length = 1 + static_cast<long>(random() % 12);
        const long first = 1 + static_cast<long>(random() % static_cast<unsigned>(held));
        const bool one_drop = random() % 2 == 0;
        const float drop = grid[random() % 6];
        for (long k = first; k < first + length && k <= held; ++k) {
          const float by = one_drop ? drop : grid[random() % 6];
          if (by > 0) change(k, -by);
        }
      }
      // A unit lowered to exactly the weight a few slots on.
      for (int t = 0; t < 3; ++t) {
        const long k = 1 + static_cast<long>(random() % static_cast<unsigned>(held - 8));
        const long to = k + 1 + static_cast<long>(random() % 8);
        const float want = plain[static_cast<std::size_t>(to - 1)].weight;
        const float have = plain[static_cast<std::size_t>(k - 1)].weight;
        if (want < have) change(k, want - have);
      }
      // Raised units near each other, so that their far moves overlap,
      // some to the weight of a unit before them.
      const long near = 1 + static_cast<long>(random() % static_cast<unsigned>(held));
      const int raised = static_cast<int>(random() % 5);
      for (int t = 0; t < raised; ++t) {
        const long k = std::min(held, near + static_cast<long>(random() % 40));
        if (random() % 2 == 0) {
          const long before = 1 + static_cast<long>(random() % static_cast<unsigned>(k));
          const float want = plain[static_cast<std::size_t>(before - 1)].weight;
          const float have = plain[static_cast<std::size_t>(k - 1)].weight;
          if (want > have) change(k, want - have);
        } else {
          change(k, 1 + grid[random() % 6] * 4);
        }
      }
      // Units added, tying with held ones or not.
      const int adds = static_cast<int>(random() % 4);
      for (int t = 0; t < adds; ++t) {
        std::string text = "new";
        text += std::to_string(++added);
        text += '/';
        const float weight =
            random() % 2 == 0
                ? plain[random() % static_cast<unsigned>(held)].weight
                : 90 + grid[random() % 6] * 8;
        lexicon.add_unit(text, weight);
        plain.push_back({text, weight});
      }
      order_lexicon(lexicon);
      std::stable_sort(plain.begin(), plain.end(),
                       [](const Entry& a, const Entry& b) { return a.weight > b.weight; });
      while (!plain.empty() && !(plain.back().weight > 0)) plain.pop_back();
      if (plain.size() > 996) plain.resize(996);
      ASSERT_EQ(contents(lexicon), plain);
      for (long k = 1; k <= static_cast<long>(lexicon.count); ++k) {
        const std::string text(lexicon.unit(k));
        ASSERT_EQ(slots_holding(lexicon, text, static_cast<long>(lexicon.count)),
                  std::vector<long>{k})
            << text;
      }
    }
  }
}

TEST(LexiconOrderTest, NegativeCountBecomesZero) {
  Lexicon lexicon;
  lexicon.count = -2;
  order_lexicon(lexicon);
  EXPECT_EQ(lexicon.count, 0);
}

}  // namespace
}  // namespace unitlearn
