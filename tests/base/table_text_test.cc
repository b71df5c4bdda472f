/*
 * Checks the limits of tables and texts, and which failure code each breach raises. Table bounds
 * are inclusive at both ends and are tested at creation as well as at each checked access. Indexes
 * that come from singles pass through whole() first, so a bad one can fail there before the table
 * sees it. Texts are tested for their order, their greatest length and the cutting of pieces.
 */
#include <gtest/gtest.h>

#include "base/single.h"
#include "base/table.h"
#include "base/text.h"
#include "support/expect_failure.h"

namespace unitlearn {
namespace {

TEST(TableTest, EveryAccessIsChecked) {
  Table<float> t(0, 10);
  t.at(0) = 1;
  t.at(10) = 2;
  EXPECT_EQ(t.at(10), 2);
  EXPECT_FAILURE(t.at(11), FailureCode::kSubscriptRange);
  EXPECT_FAILURE(t.at(-1), FailureCode::kSubscriptRange);
  // A slot taken from a single is rounded halves to even first.
  EXPECT_EQ(&t.at(whole(10.5f)), &t.at(10));
  // 11.5 rounds to 12, past the last slot, whereas 10.5 above rounds to 10 and is accepted.
  EXPECT_FAILURE(t.at(whole(11.5f)), FailureCode::kSubscriptRange);
  // 40000 does not fit in 16 bits, so whole() fails before at() is called and the code is
  // overflow.
  EXPECT_FAILURE(t.at(whole(40000.0f)), FailureCode::kOverflow);
}

TEST(TableTest, CreationLimits) {
  EXPECT_FAILURE(Table<float>(0, -1), FailureCode::kSubscriptRange);
  // Each Text counts as 4 bytes towards the limit: 16,385 slots make 65,540 bytes.
  EXPECT_FAILURE(Table<Text>(0, 16384), FailureCode::kSubscriptRange);  // 65,540 bytes
  EXPECT_EQ(Table<Text>(0, 16383).at(16383), "");                       // 65,536 bytes
  // 44 bytes a row of eleven singles: 1489 rows fit, 1490 do not.
  EXPECT_EQ(Table2(0, 1488, 0, 10).at(1488, 10), 0);
  // 1489 * 44 = 65,516 bytes is within 65,536; 1490 * 44 = 65,560 is not.
  EXPECT_FAILURE(Table2(0, 1489, 0, 10), FailureCode::kSubscriptRange);
  EXPECT_FAILURE(Table2(0, -1, 0, 10), FailureCode::kSubscriptRange);
}

TEST(TableTest, TwoIndexAccessChecksBothRanges) {
  Table2 t(0, 3, 0, 10);
  t.at(3, 10) = 5;
  EXPECT_EQ(t.at(3, 10), 5);
  EXPECT_EQ(t.at(1, 1), 0);
  EXPECT_FAILURE(t.at(4, 1), FailureCode::kSubscriptRange);
  EXPECT_FAILURE(t.at(1, 11), FailureCode::kSubscriptRange);
  EXPECT_FAILURE(t.at(-1, 0), FailureCode::kSubscriptRange);
}

// holds() says true exactly when at() would not fail for every row of the
// range, and cell() is then the cell at() gives.
TEST(TableTest, ARangeProvenOnceGivesTheCheckedCells) {
  Table2 t(1, 3, 2, 5);
  struct Case {
    long first, last, column;
    bool holds;
  } cases[] = {
      {1, 3, 2, true}, {1, 3, 5, true}, {2, 2, 3, true},
      {0, 3, 2, false}, {1, 4, 2, false}, {1, 3, 1, false}, {1, 3, 6, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.first << " " << c.last << " " << c.column);
    EXPECT_EQ(t.holds(c.first, c.last, c.column), c.holds);
  }
  for (long row = 1; row <= 3; ++row) {
    // Addresses are compared, not values: the cells of a new table are equal and would hide a
    // wrong index.
    for (long column = 2; column <= 5; ++column) EXPECT_EQ(&t.cell(row, column), &t.at(row, column));
  }
  EXPECT_FALSE(Table2().holds(0, 0, 0));
}

TEST(TextTest, ComparisonIsUnsignedAndCaseSensitive) {
  // Read as a signed char, 0x80 would be negative and sort before 'a'.
  EXPECT_LT(Text("a"), Text("\x80"));
  EXPECT_LT(Text("ab"), Text("abc"));
  EXPECT_NE(Text("Ab"), Text("ab"));
}

TEST(TextTest, AppendLimit) {
  Text almost(32766, 'x');
  Text longer = almost;
  append(almost, "y");
  EXPECT_EQ(almost.size(), 32767u);
  // 32,766 + 2 = 32,768, one over the greatest length; the append above ends exactly on it.
  EXPECT_FAILURE(append(longer, "yz"), FailureCode::kIllegalCall);
  Text full(32767, 'x');
  EXPECT_FAILURE(append(full, 'z'), FailureCode::kIllegalCall);
}

TEST(TextTest, Pieces) {
  EXPECT_EQ(left("abcdef", 50), "abcdef");
  EXPECT_EQ(left("abcdef", 2), "ab");
  EXPECT_EQ(right("abcdef", 2), "ef");
  EXPECT_EQ(right("abcdef", 0), "");
  EXPECT_FAILURE(left("abc", -1), FailureCode::kIllegalCall);
  EXPECT_FAILURE(right("abc", -1), FailureCode::kIllegalCall);
}

}  // namespace
}  // namespace unitlearn
