#include "engine/lighter_slot.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/changed_slots.h"

namespace unitlearn {
namespace {

// What first_lighter_slot must give, slot by slot.
long plain_first_lighter(const std::vector<float>& w, long from, float weight) {
  for (long k = 1; k < from; ++k) {
    if (w[static_cast<std::size_t>(k)] < weight) return k;
  }
  return from;
}

// Every form against the plain reading, on slots in order with many ties,
// for every `from` over lengths around the vector's widths (16 slots, and
// 64 a round) and a full lexicon's, and weights heavier than all, lighter
// than all, equal to some and between.
TEST(LighterSlotTest, EveryFormFindsTheFirstLighterSlot) {
  using Find = long (*)(const float*, long, float);
  std::vector<std::pair<const char*, Find>> finds = {{"halving", first_lighter_slot_halving},
                                                     {"chosen", first_lighter_slot}};
  if (has_avx512()) finds.push_back({"avx512", first_lighter_slot_avx512});
  for (long size : {1L, 2L, 15L, 16L, 17L, 31L, 32L, 33L, 63L, 64L, 65L, 100L, 129L, 997L}) {
    for (unsigned seed = 1; seed <= 4; ++seed) {
      std::mt19937 random(seed);
      // Slot 0 as heavy as can be: it must never count as a slot.
      std::vector<float> w(static_cast<std::size_t>(size) + 1, 1e30f);
      float x = 40;
      for (long k = 1; k <= size; ++k) {
        x -= static_cast<float>(random() % 3) * 0.25f;
        w[static_cast<std::size_t>(k)] = x;
      }
      for (long from = 1; from <= size; ++from) {
        for (float weight : {50.0f, w[1], w[static_cast<std::size_t>(from)] + 0.125f,
                             w[static_cast<std::size_t>(from)], w[static_cast<std::size_t>(from / 2 + 1)],
                             -5.0f}) {
          const long want = plain_first_lighter(w, from, weight);
          for (const auto& [name, find] : finds) {
            ASSERT_EQ(find(w.data(), from, weight), want)
                << name << ", size " << size << ", seed " << seed << ", from " << from
                << ", weight " << weight;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace unitlearn
