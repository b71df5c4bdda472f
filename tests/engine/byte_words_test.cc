#include "engine/byte_words.h"

#include <gtest/gtest.h>

#include <string>

namespace unitlearn {
namespace {

// Every place of the first match, with equal bytes after it, bytes one
// above or below it before it (where a carry or a borrow could mislead the
// word test), and none at all.
TEST(ByteWordsTest, FirstByteIsThePlainSearch) {
  for (const unsigned char byte : {'/', '\x1A', '\0', '\xff'}) {
    for (unsigned first = 0; first <= 8; ++first) {
      for (const unsigned char before :
           {static_cast<unsigned char>(byte + 1), static_cast<unsigned char>(byte - 1),
            static_cast<unsigned char>('a')}) {
        std::string bytes(8, static_cast<char>(before));
        for (unsigned i = first; i < 8; ++i) {
          if ((i - first) % 2 == 0) bytes[i] = static_cast<char>(byte);
        }
        EXPECT_EQ(first_byte(load_word(bytes.data()), byte), first)
            << int{byte} << " first at " << first << " after " << int{before};
      }
    }
  }
}

}  // namespace
}  // namespace unitlearn
