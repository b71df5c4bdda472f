#include "engine/lowered_units.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "engine/changed_slots.h"

namespace unitlearn {
namespace {

// Slots as the moves see them: weights and records by slot (weights past
// `last` must stay as they are), and slots by record.
struct Slots {
  std::vector<float> weights;
  std::vector<int> records;
  std::vector<int> slots;
  bool operator==(const Slots&) const = default;
};

// What the moves must give: each lowered unit, from the back, walks slot
// by slot past the heavier units after it, up to `last`.
void plain_moves(Slots& s, long last, const std::vector<int>& lowered) {
  for (std::size_t i = lowered.size(); i-- > 0;) {
    long k = lowered[i];
    while (k < last &&
           s.weights[static_cast<std::size_t>(k) + 1] > s.weights[static_cast<std::size_t>(k)]) {
      std::swap(s.weights[static_cast<std::size_t>(k)], s.weights[static_cast<std::size_t>(k) + 1]);
      std::swap(s.records[static_cast<std::size_t>(k)], s.records[static_cast<std::size_t>(k) + 1]);
      ++k;
    }
  }
  for (long k = 0; k <= last; ++k) {
    s.slots[static_cast<std::size_t>(s.records[static_cast<std::size_t>(k)])] = static_cast<int>(k);
  }
}

using Form = void (*)(float*, int*, int*, long, const int*, std::size_t);

std::vector<std::pair<const char*, Form>> forms() {
  std::vector<std::pair<const char*, Form>> all = {{"plain", move_lowered_units_plain},
                                                   {"chosen", move_lowered_units}};
  if (has_avx2()) all.push_back({"avx2", move_lowered_units_avx2});
  return all;
}

// `last` slots in order (slot 0 the heaviest, then by weight from
// `weights`, decreasing), each slot its own record shuffled, and 16 slots
// past last that weigh more than any (a move that read them would go on
// into them).  Records are held up to slot last only, as in a lexicon: a
// read past them is caught by the sanitizers.
Slots ordered_slots(long last, const std::vector<float>& weights, std::mt19937& random) {
  Slots s;
  const std::size_t held = static_cast<std::size_t>(last) + 1;
  s.weights.assign(held + 16, std::numeric_limits<float>::max());
  s.records.resize(held);
  std::iota(s.records.begin(), s.records.end(), 0);
  std::shuffle(s.records.begin() + 1, s.records.end(), random);
  s.slots.assign(held, -1);
  for (std::size_t k = 0; k < held; ++k)
    s.slots[static_cast<std::size_t>(s.records[k])] = static_cast<int>(k);
  std::vector<float> w(static_cast<std::size_t>(last));
  for (float& x : w) x = weights[random() % weights.size()];
  std::sort(w.begin(), w.end(), std::greater<float>());
  for (long k = 1; k <= last; ++k)
    s.weights[static_cast<std::size_t>(k)] = w[static_cast<std::size_t>(k - 1)];
  s.weights[0] = 1000;
  return s;
}

// Lowers the units of `lowered` by `drop` (each a single subtraction).
void lower(Slots& s, const std::vector<int>& lowered, float drop) {
  for (int k : lowered) s.weights[static_cast<std::size_t>(k)] -= drop;
}

void expect_every_form_moves_as_plain(const Slots& before, long last,
                                      const std::vector<int>& lowered) {
  Slots want = before;
  plain_moves(want, last, lowered);
  for (const auto& [name, form] : forms()) {
    SCOPED_TRACE(name);
    Slots got = before;
    form(got.weights.data(), got.records.data(), got.slots.data(), last, lowered.data(),
         lowered.size());
    EXPECT_EQ(got, want);
  }
}

// A table of lowered units placed where the forms' edges lie: groups of
// adjacent ones, the last slots, runs around the 8 slots read at once and
// far past them, and ties (a unit lowered to the weight of those after it
// passes none of them).
TEST(LoweredUnitsTest, EveryFormMovesAsTheSlotBySlotWalk) {
  struct Case {
    const char* name;
    long last;
    std::vector<int> lowered;
    float drop;
  };
  const std::vector<Case> cases = {
      {"one slot", 1, {1}, 1},
      {"the last slot", 40, {40}, 3},
      {"each of the last eight slots", 40, {33, 34, 35, 36, 37, 38, 39, 40}, 0.5f},
      {"the slot before the last, past it", 40, {39}, 5},
      {"eight slots before the last, past it", 40, {32}, 100},
      {"a group of adjacent units", 60, {20, 21, 22, 23, 24}, 0.75f},
      {"groups a few slots apart", 80, {10, 12, 13, 17, 20, 26, 27, 28}, 1},
      {"runs of 6 and 7 slots", 200, {50, 100}, 1.75f},
      {"far runs", 500, {3, 40, 41, 200}, 20},
      {"a unit passing all after it", 996, {1}, 1000},
      {"adjacent runs of 2, 3, 5, 8 and 12 units", 200,
       {10, 11, 20, 21, 22, 40, 41, 42, 43, 44, 60, 61, 62, 63, 64, 65, 66, 67, 100, 101, 102, 103,
        104, 105, 106, 107, 108, 109, 110, 111},
       0.25f},
      {"a run of 12 ending in the last slot", 60,
       {49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60}, 1.25f},
      {"runs one slot apart", 80, {10, 11, 13, 14, 16, 17, 19, 20, 22, 23}, 0.5f},
      {"every slot", 70, {}, 0.5f},
      {"ties only", 50, {5, 6, 30}, 0},
      {"a full lexicon, many units", 996, {}, 0.25f},
  };
  const std::vector<float> weights = {1, 1.25f, 1.5f, 2, 2.25f, 3, 4, 4.5f, 5, 8, 9.75f, 10};
  for (const Case& c : cases) {
    for (unsigned seed = 1; seed <= 8; ++seed) {
      SCOPED_TRACE(::testing::Message() << c.name << ", seed " << seed);
      std::mt19937 random(seed);
      Slots before = ordered_slots(c.last, weights, random);
      std::vector<int> lowered = c.lowered;
      if (lowered.empty()) {
        // All slots, or a random third of them.
        for (int k = 1; k <= c.last; ++k) {
          if (c.last < 100 || random() % 3 == 0) lowered.push_back(k);
        }
      }
      lower(before, lowered, c.drop);
      expect_every_form_moves_as_plain(before, c.last, lowered);
    }
  }
}

// Random lowered units over lengths around the 8 slots read at once, with
// drops of every size, on weights with many ties.
TEST(LoweredUnitsTest, EveryFormMovesAsTheSlotBySlotWalkOnRandomSlots) {
  const std::vector<float> weights = {0.5f, 1, 1, 1.5f, 2, 2, 2, 3, 7};
  const std::vector<float> drops = {0, 0.25f, 0.5f, 1, 1.5f, 6, -1};
  for (long last : {1L, 2L, 6L, 7L, 8L, 9L, 15L, 16L, 17L, 31L, 64L, 300L, 996L}) {
    for (unsigned seed = 1; seed <= 30; ++seed) {
      SCOPED_TRACE(::testing::Message() << "last " << last << ", seed " << seed);
      std::mt19937 random(seed);
      Slots before = ordered_slots(last, weights, random);
      std::vector<int> lowered;
      const unsigned one_in = 1 + random() % 6;
      for (int k = 1; k <= last; ++k) {
        if (random() % one_in == 0) {
          lowered.push_back(k);
          before.weights[static_cast<std::size_t>(k)] -= drops[random() % drops.size()];
        }
      }
      expect_every_form_moves_as_plain(before, last, lowered);
    }
  }
}

}  // namespace
}  // namespace unitlearn
