#include "base/kept_room.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace unitlearn {
namespace {

// A copy, made or assigned (over a list longer or shorter, or over
// itself), holds the same elements and at least the room of what it copied;
// it shares nothing with it.
TEST(KeptRoomTest, CopiesHoldTheSameElementsAndTheRoom) {
  for (std::size_t room : {0u, 1u, 5u, 64u}) {
    for (std::size_t size : {0u, 1u, 5u}) {
      if (size > room) continue;
      SCOPED_TRACE(::testing::Message() << "room " << room << ", size " << size);
      KeptRoom<std::vector<int>> list;
      list.reserve(room);
      for (std::size_t k = 0; k < size; ++k) list.push_back(static_cast<int>(k * 3));
      const std::vector<int> expected(list.begin(), list.end());

      KeptRoom<std::vector<int>> made = list;
      EXPECT_EQ(std::vector<int>(made.begin(), made.end()), expected);
      EXPECT_GE(made.capacity(), list.capacity());

      for (std::size_t other : {0u, 3u, 100u}) {
        KeptRoom<std::vector<int>> assigned(other, 7);
        assigned = list;
        EXPECT_EQ(std::vector<int>(assigned.begin(), assigned.end()), expected);
        EXPECT_GE(assigned.capacity(), list.capacity());
      }
      KeptRoom<std::vector<int>>& same = made;
      made = same;
      EXPECT_EQ(std::vector<int>(made.begin(), made.end()), expected);

      made.push_back(-1);
      EXPECT_EQ(std::vector<int>(list.begin(), list.end()), expected);
    }
  }
}

TEST(KeptRoomTest, TextsKeepTheirRoomAndReadAsTexts) {
  KeptRoom<std::string> text;
  text.reserve(100);
  text.assign("a/b/");
  KeptRoom<std::string> copy = text;
  EXPECT_EQ(copy, "a/b/");
  EXPECT_EQ(copy, std::string("a/b/"));
  EXPECT_GE(copy.capacity(), 100u);
  const std::string& plain = copy;
  EXPECT_EQ(plain, text);
  // A moved-from text may be left empty; the moved-to one holds it all.
  KeptRoom<std::string> moved = std::move(copy);
  EXPECT_EQ(moved, "a/b/");
}

}  // namespace
}  // namespace unitlearn
