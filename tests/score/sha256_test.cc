/*
 * Checks sha256_hex against known digests, from the empty input to a million bytes.
 */
#include "score/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace unitlearn {
namespace {

// The lengths vary how the padding falls. 112 bytes leave 48 in the last block, with room for the
// length; a million bytes fill 15625 blocks of 64 exactly, so the padding needs a block of its
// own.
TEST(Sha256, StandardVectorsAndEveryPaddingCase) {
  struct Case {
    std::string bytes;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // 56 bytes: the length no longer fits in the last block.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopq"
       "rlmnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // A failure shows the size, as one input is far too long to print.
  for (const Case& c : cases) EXPECT_EQ(sha256_hex(c.bytes), c.digest) << c.bytes.size();
}

}  // namespace
}  // namespace unitlearn
