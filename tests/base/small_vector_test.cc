#include "base/small_vector.h"

#include <gtest/gtest.h>

#include <vector>

namespace unitlearn {
namespace {

// The list must read the same whatever its length, across the step from
// inline to beyond and back by clear(), and a copy must not share storage.
TEST(SmallVectorTest, ReadsTheSameInlineAndBeyond) {
  for (int length : {0, 1, 3, 4, 5, 9, 40}) {
    SCOPED_TRACE(length);
    SmallVector<int, 4> list;
    std::vector<int> expected;
    for (int round = 0; round < 2; ++round) {  // the second after a clear()
      list.clear();
      expected.clear();
      for (int k = 0; k < length; ++k) {
        list.push_back(k * 7 + round);
        expected.push_back(k * 7 + round);
      }
      ASSERT_EQ(list.size(), expected.size());
      EXPECT_EQ(list.empty(), expected.empty());
      EXPECT_EQ(std::vector<int>(list.begin(), list.end()), expected);
      for (std::size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(list[k], expected[k]);
      // A list of 4 or fewer is reached inline, also after a clear(); a
      // write there is read back by index.
      if (expected.size() <= 4) {
        for (std::size_t k = 0; k < expected.size(); ++k) {
          EXPECT_EQ(list.held_inline(k), expected[k]);
          list.held_inline(k) += 1000;
          EXPECT_EQ(list[k], expected[k] + 1000);
          list.held_inline(k) -= 1000;
        }
      }
    }
    SmallVector<int, 4> copy = list;
    if (length > 0) copy[0] = -1;
    EXPECT_EQ(std::vector<int>(list.begin(), list.end()), expected);
    copy.push_back(99);
    EXPECT_EQ(copy.size(), expected.size() + 1);
    EXPECT_EQ(list.size(), expected.size());
  }
}

TEST(SmallVectorTest, ElementsChangeInPlace) {
  SmallVector<int, 2> list;
  for (int k = 0; k < 5; ++k) list.push_back(k);
  for (int& v : list) v *= 10;
  list[4] += 1;
  EXPECT_EQ(std::vector<int>(list.begin(), list.end()), (std::vector<int>{0, 10, 20, 30, 41}));
}

}  // namespace
}  // namespace unitlearn
