#include "engine/lexicon_update.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/expect_failure.h"
#include "support/lexicon_entries.h"

namespace unitlearn {
namespace {

using testing::contents;
using testing::Entries;
using testing::make_lexicon;

LearningParameters parameters_with(float interference) {
  LearningParameters p;
  p.interference = interference;
  p.new_weight = 2;
  p.match_bonus = 1;
  p.repeat_bonus = 0.5f;
  p.threshold = 1.5f;
  return p;
}

TEST(LexiconUpdateTest, MatchedUnitInterference) {
  struct Case {
    const char* name;
    Entries lexicon;
    float match_index;
    float match_length;
    float interference;
    std::vector<float> after;
  };
  const std::vector<Case> cases = {
      {"each pair of equal items costs once",
       {{"ab/ab/", 3}, {"ab/", 1}, {"ab/ab/", 1}, {"xab/", 1}, {"/", 1}, {"ab/cd/", 1}},
       1, 2, 0.125f, {4, 0.75f, 0.5f, 1, 0.875f, 0.75f}},
      {"an empty item meets the empty last part", {{"ab/", 2}, {"/", 1}}, 1, 1, 0.125f,
       {3, 0.875f}},
      {"weak and negative slots are reached too", {{"ab/", -1}, {"ab/", 2}}, 2, 1, 0.125f,
       {-1.125f, 3}},
      // 1 - 1e-8 rounds back to 1 every time; 1 - 4e-8 at once would not.
      {"one rounded subtraction at a time", {{"ab/ab/", 2}, {"ab/ab/", 1}}, 1, 2, 1e-8f,
       {3, 1}},
      // Trailing characters after a unit's last "/" belong to no item and
      // never reach the next unit's first item.
      {"trailing characters stay with their own unit", {{"cd/", 2}, {"c", 1}, {"d/", 1}}, 1, 1,
       0.125f, {3, 1, 1}},
      {"trailing characters are no item", {{"cd/", 2}, {"xy/cd", 1}, {"cd/", 1}}, 1, 1, 0.125f,
       {3, 1, 0.875f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Lexicon lexicon = make_lexicon(c.lexicon);
    PerceptScan scan;
    scan.percept_text = "x/";
    scan.match_found = true;
    scan.match_index = c.match_index;
    scan.match_length = c.match_length;
    scan.prefix_end(static_cast<long>(c.match_length)) = 6;
    StreamWindow stream;
    learn_matched_unit(scan, stream, lexicon, parameters_with(c.interference));
    std::vector<float> weights;
    for (const auto& e : contents(lexicon)) weights.push_back(e.weight);
    EXPECT_EQ(weights, c.after);
    EXPECT_EQ(stream.cursor, 6);
    const Text& matched = c.lexicon[static_cast<std::size_t>(c.match_index) - 1].text;
    EXPECT_EQ(scan.percept_text, "x/" + matched);
  }
}

TEST(LexiconUpdateTest, SingleItem) {
  struct Case {
    const char* name;
    Entries lexicon;
    Entries after;
  };
  const std::vector<Case> cases = {
      {"empty lexicon: added at slot 1", {}, {{"ab/", 2}}},
      {"every equal slot gains repeat_bonus", {{"ab/", 1}, {"cd/", 1}, {"ab/", 3}},
       {{"ab/", 1.5f}, {"cd/", 1}, {"ab/", 3.5f}}},
      {"no threshold for a repeat", {{"ab/", -0.5f}}, {{"ab/", 0}}},
      {"an unknown item goes after the last slot", {{"ab/c/", 5}, {"xab/", 5}},
       {{"ab/c/", 5}, {"xab/", 5}, {"ab/", 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Lexicon lexicon = make_lexicon(c.lexicon);
    PerceptScan scan;
    scan.percept_text = "x/";
    scan.prefixes.extend(1, "ab");
    scan.prefix_end(1) = 3;
    StreamWindow stream;
    learn_single_item(scan, stream, lexicon, parameters_with(0.125f));
    EXPECT_EQ(contents(lexicon), c.after);
    EXPECT_EQ(stream.cursor, 3);
    EXPECT_EQ(scan.percept_text, "x/ab/");
  }
}

TEST(LexiconUpdateTest, FullPercept) {
  struct Case {
    const char* name;
    Entries lexicon;
    float units_taken;
    Entries after;
  };
  const Entries held_twice = {{"a/", 1}, {"a/b/", 1}, {"a/b/", 1}};
  const std::vector<Case> cases = {
      {"one unit: nothing", held_twice, 1, held_twice},
      {"held by two slots: only the first", held_twice, 2,
       {{"a/", 1}, {"a/b/", 1.5f}, {"a/b/", 1}}},
      {"held by none: added", {{"a/", 1}, {"b/", 1}}, 2, {{"a/", 1}, {"b/", 1}, {"a/b/", 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Lexicon lexicon = make_lexicon(c.lexicon);
    PerceptScan scan;
    scan.units_taken = c.units_taken;
    scan.percept_text = "a/b/";
    learn_full_percept(scan, lexicon, parameters_with(0.125f));
    EXPECT_EQ(contents(lexicon), c.after);
  }
}

TEST(LexiconUpdateTest, DecayGoesBelowZero) {
  Lexicon lexicon = make_lexicon({{"a/", 1}, {"b/", 0.125f}});
  apply_decay(lexicon, 0.25f);
  EXPECT_EQ(contents(lexicon), (Entries{{"a/", 0.75f}, {"b/", -0.125f}}));

  // An empty lexicon is left alone, whatever its slots hold.
  lexicon.count = 0;
  apply_decay(lexicon, 0.25f);
  EXPECT_EQ(lexicon.weight(1), 0.75f);
}

// A decay that takes one weight past the largest single fails with 6,
// wherever the weight stands among the slots the decay reaches (the pass
// runs in blocks of up to 16 slots, then a tail); slot 0 and the slots past
// the count are left as they were, even when slot 0 alone would overflow.
TEST(LexiconUpdateTest, DecayPastTheLargestSingleFailsWithSix) {
  constexpr float kNearLowest = -3e38f;
  constexpr float kDecay = 1e38f;
  struct Case {
    long heavy_slot;  // 0 for none
    long count;
    int code;
  };
  const Case cases[] = {{1, 40, 6},  {15, 40, 6}, {16, 40, 6}, {17, 40, 6}, {33, 40, 6},
                        {40, 40, 6}, {41, 40, 0}, {0, 40, 0},  {1, 1, 6},   {0, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "slot " << c.heavy_slot << ", count " << c.count);
    Lexicon lexicon;
    for (long k = 1; k <= 50; ++k) lexicon.set_unit(k, "a/", 1);
    lexicon.set_unit(0, "", kNearLowest);
    if (c.heavy_slot > 0) lexicon.set_unit(c.heavy_slot, "b/", kNearLowest);
    lexicon.count = static_cast<float>(c.count);
    EXPECT_FAILURE(apply_decay(lexicon, kDecay), c.code);
    EXPECT_EQ(lexicon.weight(0), kNearLowest);
    for (long k = 1; k <= 50; ++k) {
      const float before = k == c.heavy_slot ? kNearLowest : 1.0f;
      EXPECT_EQ(lexicon.weight(k), k <= c.count ? before - kDecay : before) << "slot " << k;
    }
  }
}

// Every kind of result that is not finite fails the decay with 6, in a
// block of 16 slots or in the tail, from any sign; NaN or infinite weights
// in slot 0 or past the count are never looked at.
TEST(LexiconUpdateTest, DecayToAResultThatIsNotFiniteFailsWithSix) {
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    float odd_weight;  // in slot odd_slot
    long odd_slot;
    float decay;
    int code;
  };
  const Case cases[] = {
      {"an infinite weight in a block", kInfinity, 7, 0.25f, 6},
      {"a negative infinite weight in the tail", -kInfinity, 35, 0.25f, 6},
      {"a NaN weight", nan, 16, 0.25f, 6},
      {"a negative NaN weight in the tail", -nan, 34, 0.25f, 6},
      {"a NaN weight in slot 0", nan, 0, 0.25f, 0},
      {"an infinite weight past the count", kInfinity, 36, 0.25f, 0},
      {"a NaN decay", 1, 1, nan, 6},
      {"an infinite decay", 1, 1, -kInfinity, 6},
      {"the largest single itself is finite", std::numeric_limits<float>::max(), 20, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Lexicon lexicon;
    for (long k = 1; k <= 40; ++k) lexicon.set_unit(k, "a/", 1);
    lexicon.set_unit(c.odd_slot, "b/", c.odd_weight);
    lexicon.count = 35;
    EXPECT_FAILURE(apply_decay(lexicon, c.decay), c.code);
  }
}

// Interference that leaves a weight not finite fails with 6, whichever
// list the slot's posting is in (its text holding the item once or more
// often, the matched text holding it once or more often); a NaN weight in
// a slot past the last one reached, or in the matched unit's own slot, is
// never looked at.
TEST(LexiconUpdateTest, InterferenceToAResultThatIsNotFiniteFailsWithSix) {
  constexpr float kLowest = std::numeric_limits<float>::lowest();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    Entries lexicon;
    long matched;
    long last;
    float amount;
    int code;
  };
  const Case cases[] = {
      {"held once, matched once", {{"a/", 1}, {"b/", 1}, {"a/", kLowest}}, 1, 3, 3e38f, 6},
      {"held twice, matched once", {{"a/", 1}, {"a/a/", kLowest}}, 1, 2, 3e38f, 6},
      {"held once, matched twice", {{"a/a/", 1}, {"c/a/", kLowest}}, 1, 2, 3e38f, 6},
      {"held once, past the last slot", {{"a/", 1}, {"b/", 1}, {"a/", kLowest}}, 1, 2, 3e38f,
       0},
      {"a NaN weight", {{"a/", 1}, {"c/a/", nan}}, 1, 2, 0.25f, 6},
      {"a NaN weight past the last slot", {{"a/", 1}, {"a/", 1}, {"c/a/", nan}}, 1, 2, 0.25f, 0},
      {"a NaN weight of the matched unit", {{"a/", nan}, {"a/", 1}}, 1, 2, 0.25f, 0},
      {"a NaN amount", {{"a/", 1}, {"a/b/", 1}}, 1, 2, nan, 6},
      {"a NaN amount meets no other unit", {{"a/", 1}, {"b/", 1}}, 1, 2, nan, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Lexicon lexicon = make_lexicon(c.lexicon);
    EXPECT_FAILURE(lexicon.interfere(c.matched, c.last, c.amount), c.code);
  }
}

// Interference written out plainly, slot by slot: every slot from 1 to
// `last` other than the matched one loses `amount` once for each pair of a
// part of the matched text (its items, then what follows its last "/") and
// an equal item of its own text (what precedes each "/"), one rounded
// single subtraction at a time.  Returns false when a slot that lost ends
// not finite (nothing a loss leaves not finite becomes finite again).
std::vector<std::string> pieces(const std::string& text, bool with_rest) {
  std::vector<std::string> out;
  std::string piece;
  for (char c : text) {
    if (c == '/') {
      out.push_back(piece);
      piece.clear();
    } else {
      piece += c;
    }
  }
  if (with_rest) out.push_back(piece);
  return out;
}
bool plain_interfere(const std::vector<std::string>& texts, std::vector<float>& weights,
                     long matched, long last, float amount) {
  const std::vector<std::string> parts = pieces(texts[static_cast<std::size_t>(matched)], true);
  bool finite = true;
  for (long j = 1; j <= last; ++j) {
    if (j == matched) continue;
    long losses = 0;
    for (const std::string& item : pieces(texts[static_cast<std::size_t>(j)], false)) {
      for (const std::string& part : parts) losses += part == item ? 1 : 0;
    }
    float& w = weights[static_cast<std::size_t>(j)];
    for (long n = 0; n < losses; ++n) w = w - amount;
    if (losses > 0 && !std::isfinite(w)) finite = false;
  }
  return finite;
}

// The slots as a test lays them out: slot k + 1 holds texts[k].
struct Slots {
  std::vector<std::string> texts;
  std::vector<float> weights;
};
Slots slots_of(const Entries& entries, long slots) {
  Slots s{std::vector<std::string>(static_cast<std::size_t>(slots) + 1),
          std::vector<float>(static_cast<std::size_t>(slots) + 1, 0.0f)};
  for (std::size_t k = 0; k < entries.size(); ++k) {
    s.texts[k + 1] = entries[k].text;
    s.weights[k + 1] = entries[k].weight;
  }
  return s;
}

// The lexicon's interference against the plain one: the same failure (6
// or none) and every weight the same bit for bit, also those of the slots
// it must not reach.
void expect_interference_as_plain(const Entries& entries, long matched, long last,
                                  float amount) {
  Lexicon lexicon = make_lexicon(entries);
  const long slots = lexicon.last_slot();
  Slots plain = slots_of(entries, slots);
  const bool finite = plain_interfere(plain.texts, plain.weights, matched, last, amount);
  EXPECT_FAILURE(lexicon.interfere(matched, last, amount), finite ? 0 : 6);
  for (long k = 0; k <= slots; ++k) {
    ASSERT_EQ(std::bit_cast<std::uint32_t>(lexicon.weight(k)),
              std::bit_cast<std::uint32_t>(plain.weights[static_cast<std::size_t>(k)]))
        << "slot " << k << ": " << lexicon.weight(k) << " against "
        << plain.weights[static_cast<std::size_t>(k)];
  }
}

// The cases where the losses come by another path than one posting, one
// loss: items held more than once on either side, the part after the last
// "/", several items of one text meeting several of the matched text,
// slots out of reach, and results that are not finite.
TEST(LexiconUpdateTest, InterferenceAgainstPlainSlots) {
  constexpr float kLowest = std::numeric_limits<float>::lowest();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    Entries lexicon;
    long matched;
    long last;
    float amount;
  };
  const std::vector<Case> cases = {
      {"texts holding the item twice and three times",
       {{"a/", 2}, {"a/a/", 1}, {"b/a/a/a/", 1}, {"a/b/", 1}}, 1, 4, 0.125f},
      {"the matched text holding the item twice", {{"a/a/", 2}, {"a/", 1}, {"a/b/a/", 1}}, 1, 3,
       0.125f},
      {"the matched text and others holding it twice, the matched one passed over",
       {{"a/a/", 2}, {"a/a/", 1}, {"c/a/a/", 1}, {"a/a/", 1}}, 1, 4, 0.125f},
      {"the matched text's own text in other slots", {{"x/y/", 2}, {"x/y/", 1}, {"x/y/", 1}}, 2,
       3, 0.125f},
      {"two items of the matched text in one other text",
       {{"a/b/", 2}, {"b/a/", 1}, {"a/c/b/", 1}, {"b/", 1}}, 1, 4, 0.125f},
      {"the part after the last slash meets an item", {{"a/b", 2}, {"b/", 1}, {"a/b/", 1}}, 1,
       3, 0.125f},
      {"a text without a slash is all rest", {{"b", 2}, {"b/", 1}, {"b/b/", 1}, {"b", 1}}, 1, 4,
       0.125f},
      {"the rest equal to an item of the matched text", {{"a/a", 2}, {"a/", 1}, {"a/a/", 1}}, 1,
       3, 0.125f},
      {"the empty rest meets empty items", {{"a/", 2}, {"/", 1}, {"//", 1}, {"a//", 1}}, 1, 4,
       0.125f},
      {"an empty item of the matched text meets empty items too", {{"/", 2}, {"//", 1}, {"a/", 1}},
       1, 3, 0.125f},
      {"characters past a text's last slash are no item of it",
       {{"a/", 2}, {"b/a", 1}, {"a", 1}}, 1, 3, 0.125f},
      {"each loss rounded on its own", {{"a/a/", 2}, {"a/a/a/", 1}}, 1, 2, 1e-8f},
      {"slots past the last one reached", {{"a/", 2}, {"a/", 1}, {"a/a/", 1}, {"a/", 1}}, 1, 2,
       0.125f},
      {"no slot reached", {{"a/", 2}, {"a/", 1}}, 1, 0, 0.125f},
      {"the matched slot past the last one reached", {{"a/", 1}, {"a/", 1}, {"a/", 2}}, 3, 2,
       0.125f},
      {"weak and negative slots are reached too", {{"a/", 2}, {"a/", -1}, {"a/", 0}}, 1, 3,
       0.125f},
      {"held once, past the lowest single", {{"a/", 1}, {"a/", kLowest}, {"a/", 1}}, 1, 3,
       3e38f},
      {"held twice, past the lowest single", {{"a/", 1}, {"a/a/", -2e38f}}, 1, 2, 1e38f},
      {"matched twice, past the lowest single", {{"a/a/", 1}, {"a/", -2e38f}}, 1, 2, 1e38f},
      {"by the rest, past the lowest single", {{"x/a", 1}, {"a/", kLowest}}, 1, 2, 3e38f},
      {"a NaN weight that loses", {{"a/", 1}, {"b/", nan}, {"a/", nan}}, 1, 3, 0.125f},
      {"a NaN weight past the last slot", {{"a/", 1}, {"a/", 1}, {"a/", nan}}, 1, 2, 0.125f},
      {"an infinite amount", {{"a/", 1}, {"a/", 1}}, 1, 2,
       -std::numeric_limits<float>::infinity()},
      {"a NaN amount that meets no other unit", {{"a/", 1}, {"b/", 1}}, 1, 2, nan},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_interference_as_plain(c.lexicon, c.matched, c.last, c.amount);
  }
}

// Random small lexicons of few items, so that texts share items, hold
// them several times, end past their last "/" and repeat one another.
TEST(LexiconUpdateTest, RandomInterferenceAgainstPlainSlots) {
  std::mt19937 random(20261225);
  const std::vector<std::string> items = {"", "a", "b", "ab", "c"};
  const std::vector<float> weights = {1, 0.5f, -2, 3, 1e-8f, -3e38f};
  const std::vector<float> amounts = {0.125f, 1e-8f, 0.3f, 1e38f};
  auto pick = [&random](std::size_t n) {
    return static_cast<std::size_t>(random() % static_cast<std::uint32_t>(n));
  };
  for (int round = 0; round < 3000; ++round) {
    Entries entries;
    const std::size_t count = 1 + pick(12);
    for (std::size_t k = 0; k < count; ++k) {
      std::string text;
      for (std::size_t n = pick(5); n > 0; --n) text += items[pick(items.size())] + "/";
      if (pick(4) == 0) text += items[pick(items.size())];
      entries.push_back({text, weights[pick(weights.size())]});
    }
    const long matched = 1 + static_cast<long>(pick(count));
    const long last = static_cast<long>(pick(count + 3));
    const float amount = amounts[pick(amounts.size())];
    SCOPED_TRACE(::testing::Message() << "round " << round);
    expect_interference_as_plain(entries, matched, last, amount);
    if (HasFatalFailure()) return;
  }
}

// A matched text of 20 slashes or more fails with 9 before any weight
// changes; 19 are split as usual.
TEST(LexiconUpdateTest, InterferenceOfTwentySlashesFailsWithNine) {
  std::string nineteen;
  for (int k = 0; k < 19; ++k) nineteen += "a/";
  expect_interference_as_plain({{nineteen, 1}, {"a/", 1}}, 1, 2, 0.125f);
  Lexicon lexicon = make_lexicon({{nineteen + "a/", 1}, {"a/", 1}});
  EXPECT_FAILURE(lexicon.interfere(1, 2, 0.125f), 9);
  EXPECT_EQ(lexicon.weight(2), 1.0f);
}

}  // namespace
}  // namespace unitlearn
