#include "engine/changed_slots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace unitlearn {
namespace {

struct Changes {
  std::vector<int> lowered;
  std::vector<std::uint64_t> raised_words;
  bool operator==(const Changes&) const = default;
};

// What find_changed must give, slot by slot: the settled weights are
// s[k] - loss, each rounded on its own.
Changes plain_changes(const std::vector<float>& w, const std::vector<float>& s, float loss,
                      long held) {
  Changes c;
  c.raised_words.assign(static_cast<std::size_t>(held) / 64 + 2, 0);
  for (long k = 1; k <= held; ++k) {
    const std::size_t i = static_cast<std::size_t>(k);
    const float settled = s[i] - loss;
    const float next = s[i + 1] - loss;
    const bool stays = k == held || w[i] >= next;
    if (w[i] < settled && !stays) c.lowered.push_back(static_cast<int>(k));
    if (w[i] > settled) c.raised_words[i / 64] |= std::uint64_t{1} << (i % 64);
  }
  return c;
}

using Finder = std::size_t (*)(const float*, const float*, float, long, int*, std::uint64_t*);

Changes found(Finder find, const std::vector<float>& w, const std::vector<float>& s, float loss,
              long held) {
  Changes c;
  std::vector<int> lowered(static_cast<std::size_t>(held) + 32, -1);
  // Words left over from an earlier call must not show through.
  c.raised_words.assign(static_cast<std::size_t>(held) / 64 + 2, ~std::uint64_t{0});
  std::size_t n = find(w.data(), s.data(), loss, held, lowered.data(), c.raised_words.data());
  c.lowered.assign(lowered.begin(), lowered.begin() + static_cast<long>(n));
  return c;
}

std::vector<std::pair<const char*, Finder>> every_finder() {
  std::vector<std::pair<const char*, Finder>> finders = {{"plain", find_changed_plain},
                                                         {"chosen", find_changed}};
  if (has_avx2()) finders.push_back({"avx2", find_changed_avx2});
  if (has_avx512()) finders.push_back({"avx512", find_changed_avx512});
  return finders;
}

// Every width against the plain reading, on weights with many ties, over
// lengths around the blocks' and the words' edges and losses from none to
// more than a weight; the settled weights of slots 1 to held in order (as
// an ordering leaves them), slot 0 and the slots past held anything and
// changed too, as they may be, and never reported.
TEST(ChangedSlotsTest, EveryWidthFindsTheChangedSlots) {
  const auto finders = every_finder();
  const std::vector<long> helds = {0,  1,  2,   7,   8,   9,   15,  16,  17,  31,
                                   32, 33, 47,  48,  63,  64,  65,  127, 128, 129, 500, 995, 996};
  const std::vector<float> values = {-1, 0, 0.5f, 1, 1.5f, 2};
  const std::vector<float> losses = {0, 0.5f, 0.0625f, 3};
  for (long held : helds) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
      std::mt19937 random(seed);
      const std::size_t size = static_cast<std::size_t>(held) + 17;
      std::vector<float> s(size), w(size);
      for (std::size_t k = 0; k < size; ++k) s[k] = values[random() % values.size()];
      std::sort(s.begin() + 1, s.begin() + held + 1, std::greater<float>());
      const float loss = losses[seed % losses.size()];
      for (std::size_t k = 0; k < size; ++k) {
        // Changed one time in 4 (most often lowered), otherwise as settled.
        const float settled = s[k] - loss;
        const unsigned change = random() % 8;
        w[k] = change == 0 ? settled - 0.5f : change == 1 ? settled + 0.5f : settled;
      }
      const Changes want = plain_changes(w, s, loss, held);
      for (const auto& [name, find] : finders) {
        SCOPED_TRACE(::testing::Message() << name << ", held " << held << ", seed " << seed);
        EXPECT_EQ(found(find, w, s, loss, held), want);
      }
    }
  }
}

// The settled weights are made as the decay made them, one rounded
// subtraction each: a weight the loss leaves as it is (too small to round
// to a change), one it rounds, one at the next slot's weight, a loss that
// reaches below zero and minus zero against zero; each case placed in a
// block in the middle and at the edges.
TEST(ChangedSlotsTest, SettledWeightsAreRoundedAsTheDecayRoundsThem) {
  struct Case {
    const char* name;
    float settled;   // s[k], before the loss
    float next;      // s[k + 1], before the loss
    float loss;
    float weight;    // w[k]
    bool lowered;
    bool raised;
  };
  // Above 2^24 singles are 2 apart, below it 1: 2^24 + 2 less 1 is a tie,
  // rounded to even (2^24); 2^24 less 0.5 is one too (2^24).
  const float big = 16777216.0f;
  const std::vector<Case> cases = {
      {"unchanged, the loss rounded away", big, big, 0.5f, big, false, false},
      {"one below, the loss rounded away", big, big, 0.5f, big - 1, true, false},
      {"as the decay rounds a tie", big + 2, big + 2, 1, big, false, false},
      {"one below a rounded tie", big + 2, big + 2, 1, big - 1, true, false},
      {"one above a rounded tie", big + 2, big + 2, 1, big + 2, false, true},
      {"lowered to the next settled weight stays", 2, 1, 0.5f, 0.5f, false, false},
      {"lowered below the next settled weight", 2, 1, 0.5f, 0.25f, true, false},
      {"minus zero against a settled zero", 0.5f, 0.25f, 0.5f, -0.0f, false, false},
      {"below zero", 0.25f, 0.25f, 0.5f, -0.5f, true, false},
      {"a loss of zero", 1, 1, 0, 1.5f, false, true},
  };
  const auto finders = every_finder();
  const long held = 100;
  for (const Case& c : cases) {
    for (long slot : {1L, 15L, 16L, 40L, 63L, 64L, 98L}) {
      // In order around the case: heavier before it, its next slot's
      // weight after it.
      std::vector<float> s(static_cast<std::size_t>(held) + 17, c.next);
      for (long k = 0; k < slot; ++k) s[static_cast<std::size_t>(k)] = c.settled;
      s[static_cast<std::size_t>(slot)] = c.settled;
      std::vector<float> w(s.size());
      for (std::size_t k = 0; k < s.size(); ++k) w[k] = s[k] - c.loss;
      w[static_cast<std::size_t>(slot)] = c.weight;
      Changes want;
      want.raised_words.assign(static_cast<std::size_t>(held) / 64 + 2, 0);
      if (c.lowered) want.lowered.push_back(static_cast<int>(slot));
      if (c.raised) {
        want.raised_words[static_cast<std::size_t>(slot) / 64] |= std::uint64_t{1} << (slot % 64);
      }
      ASSERT_EQ(plain_changes(w, s, c.loss, held), want) << c.name << ", slot " << slot;
      for (const auto& [name, find] : finders) {
        EXPECT_EQ(found(find, w, s, c.loss, held), want) << name << ": " << c.name << ", slot " << slot;
      }
    }
  }
}

}  // namespace
}  // namespace unitlearn
