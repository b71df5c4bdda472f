#include "engine/changed_slots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

// What find_changed must give, slot by slot.
Changes plain_changes(const std::vector<float>& w, const std::vector<float>& s, long held) {
  Changes c;
  c.raised_words.assign(static_cast<std::size_t>(held) / 64 + 2, 0);
  for (long k = 1; k <= held; ++k) {
    const std::size_t i = static_cast<std::size_t>(k);
    const bool stays = k == held || w[i] >= s[i + 1];
    if (w[i] < s[i] && !stays) c.lowered.push_back(static_cast<int>(k));
    if (w[i] > s[i]) c.raised_words[i / 64] |= std::uint64_t{1} << (i % 64);
  }
  return c;
}

using Finder = std::size_t (*)(const float*, const float*, long, int*, std::uint64_t*);

Changes found(Finder find, const std::vector<float>& w, const std::vector<float>& s, long held) {
  Changes c;
  std::vector<int> lowered(static_cast<std::size_t>(held) + 32, -1);
  // Words left over from an earlier call must not show through.
  c.raised_words.assign(static_cast<std::size_t>(held) / 64 + 2, ~std::uint64_t{0});
  std::size_t n = find(w.data(), s.data(), held, lowered.data(), c.raised_words.data());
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
// lengths around the blocks' and the words' edges; the settled weights of
// slots 1 to held in order (as an ordering leaves them), slot 0 and the
// slots past held anything and changed too, as they may be, and never
// reported.
TEST(ChangedSlotsTest, EveryWidthFindsTheChangedSlots) {
  const auto finders = every_finder();
  const std::vector<long> helds = {0,  1,  2,   7,   8,   9,   15,  16,  17,  31,
                                   32, 33, 47,  48,  63,  64,  65,  127, 128, 129, 500, 995, 996};
  const std::vector<float> values = {-1, 0, 0.5f, 1, 1.5f, 2};
  for (long held : helds) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
      std::mt19937 random(seed);
      const std::size_t size = static_cast<std::size_t>(held) + 17;
      std::vector<float> s(size), w(size);
      for (std::size_t k = 0; k < size; ++k) s[k] = values[random() % values.size()];
      std::sort(s.begin() + 1, s.begin() + held + 1, std::greater<float>());
      for (std::size_t k = 0; k < size; ++k) {
        // Changed one time in 4 (most often lowered), otherwise as settled.
        const unsigned change = random() % 8;
        w[k] = change == 0 ? s[k] - 0.5f : change == 1 ? s[k] + 0.5f : s[k];
      }
      const Changes want = plain_changes(w, s, held);
      for (const auto& [name, find] : finders) {
        SCOPED_TRACE(::testing::Message() << name << ", held " << held << ", seed " << seed);
        EXPECT_EQ(found(find, w, s, held), want);
      }
    }
  }
}

// One changed unit among settled weights in order, placed in the first
// block, in blocks between the edges and in the last: lowered to the next
// slot's settled weight or a single step below it, to minus zero against
// a settled zero, below zero, raised by a single step, and ties.
TEST(ChangedSlotsTest, OneChangedUnitAnywhereAmongOrderedWeights) {
  struct Case {
    const char* name;
    float settled;  // s[k] and the slots before it
    float next;     // s[k + 1] and the slots after it
    float weight;   // w[k]
    bool lowered;
    bool raised;
  };
  const float below_one = std::nextafter(1.0f, 0.0f);
  const std::vector<Case> cases = {
      {"unchanged", 2, 1, 2, false, false},
      {"lowered to the next settled weight stays", 2, 1, 1, false, false},
      {"lowered a step below the next settled weight", 2, 1, below_one, true, false},
      {"lowered, tied with the next", 1, 1, below_one, true, false},
      {"lowered between its own and the next", 2, 1, 1.5f, false, false},
      {"minus zero against a settled zero", 0, 0, -0.0f, false, false},
      {"below zero", 0.5f, 0.25f, -0.5f, true, false},
      {"raised a step", below_one, 0.5f, 1, false, true},
      {"raised past the ones before", 1, 0.5f, 4, false, true},
  };
  const auto finders = every_finder();
  const long held = 100;
  for (const Case& c : cases) {
    for (long slot : {1L, 15L, 16L, 17L, 40L, 63L, 64L, 83L, 84L, 98L, 99L, 100L}) {
      std::vector<float> s(static_cast<std::size_t>(held) + 17, c.next);
      for (long k = 0; k <= slot; ++k) s[static_cast<std::size_t>(k)] = c.settled;
      std::vector<float> w = s;
      w[static_cast<std::size_t>(slot)] = c.weight;
      Changes want;
      want.raised_words.assign(static_cast<std::size_t>(held) / 64 + 2, 0);
      // The last slot held stays where it is: no unit lies behind it.
      if (c.lowered && slot < held) want.lowered.push_back(static_cast<int>(slot));
      if (c.raised) {
        want.raised_words[static_cast<std::size_t>(slot) / 64] |= std::uint64_t{1} << (slot % 64);
      }
      ASSERT_EQ(plain_changes(w, s, held), want) << c.name << ", slot " << slot;
      for (const auto& [name, find] : finders) {
        EXPECT_EQ(found(find, w, s, held), want) << name << ": " << c.name << ", slot " << slot;
      }
    }
  }
}

}  // namespace
}  // namespace unitlearn
