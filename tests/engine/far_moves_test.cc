#include "engine/far_moves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "engine/changed_slots.h"

namespace unitlearn {
namespace {

// What follow_far_moves must give: the moves made one after another on a
// plain list of the records in slot order, and each record's slot read
// from it.  Each move's record is filled in, as the one in its `from`.
std::vector<int> moved_plainly(const std::vector<int>& slot_of, std::vector<FarMove>& moves) {
  std::vector<int> record_at(slot_of.size());
  for (std::size_t r = 0; r < slot_of.size(); ++r) {
    record_at[static_cast<std::size_t>(slot_of[r])] = static_cast<int>(r);
  }
  for (FarMove& move : moves) {
    int record = record_at[static_cast<std::size_t>(move.from)];
    move.record = record;
    record_at.erase(record_at.begin() + move.from);
    record_at.insert(record_at.begin() + move.to, record);
  }
  std::vector<int> after(slot_of.size());
  for (std::size_t k = 0; k < record_at.size(); ++k) {
    after[static_cast<std::size_t>(record_at[k])] = static_cast<int>(k);
  }
  return after;
}

using Follow = void (*)(int*, std::size_t, const FarMove*, std::size_t);

std::vector<std::pair<const char*, Follow>> forms() {
  std::vector<std::pair<const char*, Follow>> all = {{"plain", follow_far_moves_plain},
                                                     {"chosen", follow_far_moves}};
  if (has_avx512()) all.push_back({"avx512", follow_far_moves_avx512});
  return all;
}

// Records shuffled over their slots, and moves as the ordering makes them:
// to slot 1, from the last slot, to the neighbour, spans that overlap
// and end at the same slot, one unit moved twice, more moves than a pass
// takes, numbers of records around the vector's width, a full lexicon's
// and beyond 996 units.
TEST(FarMovesTest, EveryFormFollowsTheMovesInTurn) {
  struct Case {
    const char* name;
    std::size_t size;
    std::vector<FarMove> moves;  // records filled in by moved_plainly
  };
  const std::vector<Case> cases = {
      {"no move", 20, {}},
      {"to slot 1 from the last slot", 20, {{1, 19, -1}}},
      {"past one neighbour", 20, {{7, 8, -1}}},
      {"from slot 1 to slot 0", 2, {{0, 1, -1}}},
      {"one vector's records", 16, {{1, 15, -1}, {3, 9, -1}}},
      {"a vector and one record", 17, {{2, 16, -1}}},
      {"overlapping spans ending at one slot", 40, {{10, 39, -1}, {12, 39, -1}, {30, 39, -1}}},
      {"nested spans", 40, {{5, 30, -1}, {10, 20, -1}, {1, 38, -1}}},
      {"the moved unit moved again", 40, {{10, 30, -1}, {5, 10, -1}, {10, 39, -1}}},
      {"more moves than one pass takes", 50,
       {{1, 49, -1}, {2, 49, -1}, {3, 49, -1}, {4, 49, -1}, {10, 20, -1}, {1, 11, -1}}},
      {"disjoint spans", 64, {{1, 10, -1}, {20, 30, -1}, {50, 63, -1}}},
      {"a full lexicon's new units", 1001, {{640, 997, -1}, {655, 998, -1}, {700, 999, -1}}},
      {"units added beyond 996", 1010,
       {{1, 1009, -1}, {996, 1008, -1}, {997, 1003, -1}, {500, 1000, -1}}},
  };
  for (const Case& c : cases) {
    for (unsigned seed = 1; seed <= 3; ++seed) {
      std::vector<int> slot_of(c.size);
      std::iota(slot_of.begin(), slot_of.end(), 0);
      std::mt19937 random(seed);
      std::shuffle(slot_of.begin(), slot_of.end(), random);
      std::vector<FarMove> moves = c.moves;
      const std::vector<int> want = moved_plainly(slot_of, moves);
      for (const auto& [name, follow] : forms()) {
        std::vector<int> got = slot_of;
        // The moved records' entries must not matter.
        for (const FarMove& move : moves) got[static_cast<std::size_t>(move.record)] = -7;
        follow(got.data(), got.size(), moves.data(), moves.size());
        EXPECT_EQ(got, want) << c.name << ", " << name << ", seed " << seed;
      }
    }
  }
}

// Random moves over random numbers of records, against the plain list.
TEST(FarMovesTest, RandomMovesAgreeWithThePlainList) {
  for (unsigned seed = 1; seed <= 200; ++seed) {
    std::mt19937 random(seed);
    const std::size_t size = 2 + random() % 1100;
    std::vector<int> slot_of(size);
    std::iota(slot_of.begin(), slot_of.end(), 0);
    std::shuffle(slot_of.begin(), slot_of.end(), random);
    std::vector<FarMove> moves;  // records filled in by moved_plainly
    for (unsigned n = random() % 11; n > 0; --n) {
      const int from = 1 + static_cast<int>(random() % (size - 1));
      const int to = static_cast<int>(random() % static_cast<unsigned>(from));
      moves.push_back({to, from, -1});
    }
    const std::vector<int> want = moved_plainly(slot_of, moves);
    for (const auto& [name, follow] : forms()) {
      std::vector<int> got = slot_of;
      follow(got.data(), got.size(), moves.data(), moves.size());
      ASSERT_EQ(got, want) << name << ", seed " << seed;
    }
  }
}

}  // namespace
}  // namespace unitlearn
