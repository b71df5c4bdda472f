// Expecting a failure: the code that a statement raises.
#ifndef UNITLEARN_TESTS_SUPPORT_EXPECT_FAILURE_H_
#define UNITLEARN_TESTS_SUPPORT_EXPECT_FAILURE_H_

#include <gtest/gtest.h>

#include "base/failure.h"

namespace unitlearn::testing {

// The code of the Failure that `statement` raises, or 0 when none.
template <typename F>
int failure_code_of(F&& statement) {
  try {
    statement();
  } catch (const Failure& failure) {
    return static_cast<int>(failure.code);
  }
  return 0;
}

}  // namespace unitlearn::testing

// Expects `statement` to raise a Failure with `code`.
#define EXPECT_FAILURE(statement, code)                                            \
  EXPECT_EQ(::unitlearn::testing::failure_code_of([&] { (void)(statement); }),     \
            static_cast<int>(code))

#endif  // UNITLEARN_TESTS_SUPPORT_EXPECT_FAILURE_H_
