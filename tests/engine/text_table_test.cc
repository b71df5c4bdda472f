#include "engine/text_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace unitlearn {
namespace {

std::string name(unsigned k) {
  std::string text = "t";
  text += std::to_string(k);
  return text;
}

// A text's hash made item by item, as the scan makes it, is its hash made
// at once; texts that differ only in where their "/" fall hash apart.
TEST(TextTableTest, HashMadeItemByItemIsTheTextsHash) {
  const std::vector<std::vector<std::string>> cases = {
      {}, {""}, {"", ""}, {"ab"}, {"ab", "cd"}, {"a", "bcd"}, {"abc", "d"},
      {"a long item past eight bytes", "x"}, {std::string("a\0b", 3), "c"}};
  std::map<std::uint64_t, std::string> seen;
  for (const std::vector<std::string>& items : cases) {
    std::uint64_t state = kTextHashStart;
    std::string text;
    for (const std::string& item : items) {
      state = hash_item(state, item);
      text += item + "/";
    }
    EXPECT_EQ(hash_end(state, ""), text_hash(text)) << text;
    for (const char* tail : {"", "t", "tail"}) {
      EXPECT_EQ(hash_end(state, tail), text_hash(text + tail)) << text << tail;
      auto [at, fresh] = seen.emplace(text_hash(text + tail), text + tail);
      EXPECT_TRUE(fresh) << at->second << " and " << text + tail;
    }
  }
}

// A text joined from pieces (each whole items) is hashed by folding the
// items' own hashes, kept from wherever each piece was read: the same as
// hashing the joined text, and joins of the same items cut elsewhere hash
// alike while texts with the same items in another order or count do not.
TEST(TextTableTest, FoldingItemsHashesKeptApartIsTheJoinedTextsHash) {
  const std::vector<std::vector<std::string>> joins = {
      {"ab/", "cd/"}, {"ab/cd/"}, {"ab/", "", "cd/"}, {"cd/", "ab/"}, {"ab/", "ab/"},
      {"ab/"}, {"/", "/"}, {"//"}, {"/"}, {"a long item past eight bytes/", "x/"},
      {std::string("a\0b/", 4), "c/"}, {"abcdefgh/", "abcdefg/", "abcdefghi/"}};
  std::map<std::string, std::uint64_t> by_text;
  std::map<std::uint64_t, std::string> by_hash;
  for (const std::vector<std::string>& pieces : joins) {
    std::uint64_t state = kTextHashStart;
    std::string text;
    for (const std::string& piece : pieces) {
      std::string_view rest = piece;
      for (std::size_t slash; (slash = rest.find('/')) != std::string_view::npos;) {
        state = fold_item(state, item_hash(rest.substr(0, slash)));
        rest.remove_prefix(slash + 1);
      }
      text += piece;
    }
    const std::uint64_t hash = hash_end(state, "");
    EXPECT_EQ(hash, text_hash(text)) << text;
    by_text.emplace(text, hash);
    auto [at, fresh] = by_hash.emplace(hash, text);
    EXPECT_TRUE(fresh || at->second == text) << at->second << " and " << text;
  }
  EXPECT_EQ(by_text.size(), by_hash.size());
}

// Random inserts and erases on a table that starts small and so wraps its
// probe runs past the last bucket and grows, against a map: every held text
// is found under its id, every other text is not.
TEST(TextTableTest, FindsWhatItHoldsThroughErasesAndGrowth) {
  using Hash = std::uint64_t (*)(std::string_view);
  const Hash hashes[] = {
      [](std::string_view t) { return text_hash(t); },
      // Five hashes whose home buckets are the last ones: long probe runs
      // that wrap past the end, and erases that shift entries across it.
      [](std::string_view t) { return ~(text_hash(t) % 5); }};
  for (Hash hash : hashes) {
    TextTable table(8);
    std::map<std::string, int> held;
    std::mt19937 random(11);
    for (int op = 0; op < 20000; ++op) {
      std::string text = name(random() % 300);
      if (random() % 3 != 0) {
        bool added = false;
        int id = table.insert(text, hash(text), &added);
        EXPECT_EQ(added, held.count(text) == 0) << text;
        if (!added) {
          EXPECT_EQ(id, held[text]) << text;
        }
        held[text] = id;
        EXPECT_EQ(table.text(id), text);
      } else if (auto it = held.find(text); it != held.end()) {
        table.erase(it->second);
        held.erase(it);
      }
      if (op % 500 == 0) {
        for (unsigned k = 0; k < 300; ++k) {
          std::string t = name(k);
          auto it = held.find(t);
          ASSERT_EQ(table.find(t, hash(t)), it == held.end() ? TextTable::kNone : it->second)
              << t << " after " << op << " operations";
        }
      }
    }
  }
}

// may_hold() never says no for a text that is held, through inserts,
// erases, growth and probe runs that wrap past the last bucket (against
// find(), the reference); at a low load it says no for most texts not held.
TEST(TextTableTest, MayHoldIsNeverFalseForAHeldText) {
  using Hash = std::uint64_t (*)(std::string_view);
  const Hash hashes[] = {
      [](std::string_view t) { return text_hash(t); },
      [](std::string_view t) { return ~(text_hash(t) % 5); },
      // Tags (the high half) all alike, homes spread.
      [](std::string_view t) { return static_cast<std::uint64_t>(text_hash(t) & 0xFFFF); },
      // Tags apart, three homes: long runs where the home holds another tag.
      [](std::string_view t) {
        const std::uint64_t h = text_hash(t);
        return static_cast<std::uint64_t>((h & ~std::uint64_t{0xFFFFFFFF}) | (h % 3));
      }};
  for (Hash hash : hashes) {
    TextTable table(8);
    std::mt19937 random(29);
    for (int op = 0; op < 6000; ++op) {
      const std::string text = name(random() % 200);
      if (random() % 3 != 0) {
        bool added = false;
        table.insert(text, hash(text), &added);
      } else if (const int id = table.find(text, hash(text)); id != TextTable::kNone) {
        table.erase(id);
      }
      if (op % 200 == 0) {
        for (unsigned k = 0; k < 200; ++k) {
          const std::string t = name(k);
          if (table.find(t, hash(t)) != TextTable::kNone) {
            ASSERT_TRUE(table.may_hold(hash(t))) << t << " after " << op << " operations";
          }
        }
      }
    }
  }
  TextTable sparse(4096);
  bool added = false;
  for (unsigned k = 0; k < 500; ++k) sparse.insert(name(k), text_hash(name(k)), &added);
  int said_no = 0;
  for (unsigned k = 500; k < 1500; ++k) said_no += !sparse.may_hold(text_hash(name(k)));
  EXPECT_GT(said_no, 800);
}

TEST(TextTableTest, ErasedIdsComeBackAndTheEmptyTextIsAText) {
  TextTable table(8);
  bool added = false;
  int empty = table.insert("", text_hash(""), &added);
  EXPECT_TRUE(added);
  int a = table.insert("a", text_hash("a"), &added);
  table.erase(a);
  EXPECT_EQ(table.find("a", text_hash("a")), TextTable::kNone);
  EXPECT_EQ(table.insert("b", text_hash("b"), &added), a);
  EXPECT_EQ(table.find("", text_hash("")), empty);
  EXPECT_EQ(table.id_limit(), 2u);
}

// Texts of every length up to 40 that differ from a held one in a single
// byte, at every place, under the held one's hash: none is found, the
// held one is (the compare of short texts reads them in overlapping words).
TEST(TextTableTest, AFindComparesEveryByteOfTextsOfEveryLength) {
  for (std::size_t length = 0; length <= 40; ++length) {
    std::string held;
    for (std::size_t i = 0; i < length; ++i) held += static_cast<char>('a' + i % 26);
    TextTable table(8);
    bool added = false;
    const std::uint64_t hash = text_hash(held);
    const int id = table.insert(held, hash, &added);
    EXPECT_EQ(table.find(held, hash), id) << length;
    EXPECT_EQ(table.find(held + "x", hash), TextTable::kNone) << length;
    for (std::size_t at = 0; at < length; ++at) {
      std::string other = held;
      other[at] = '/';
      EXPECT_EQ(table.find(other, hash), TextTable::kNone) << length << " at " << at;
    }
  }
}

// The hash of a text's last bytes (fewer than a word) takes each of them:
// texts that differ in one of them hash apart.
TEST(TextTableTest, HashesTellApartTextsDifferingInOneByteOfTheirTail) {
  for (std::size_t length = 1; length <= 24; ++length) {
    std::string text(length, 'q');
    for (std::size_t at = 0; at < length; ++at) {
      std::string other = text;
      other[at] = 'r';
      EXPECT_NE(hash_bytes(kTextHashStart, text), hash_bytes(kTextHashStart, other))
          << length << " at " << at;
    }
  }
}

// An item of 1 to 7 bytes hashed from the word a scan read it as is the
// item's hash, whatever its bytes (zero bytes and bytes of 128 or more
// included) and whatever state it extends.
TEST(TextTableTest, ShortItemFromItsWordHashesAsTheItem) {
  const std::vector<std::string> items = {
      "a", "ab", "abc", "abcd", "abcde", "abcdef", "abcdefg", std::string("\0", 1),
      std::string("a\0", 2), std::string("\0\0\0", 3), "\x80", "\xff\xfe\xfd\xfc", "z\xff\x80q\x01\x7f"};
  for (const std::uint64_t state : {kTextHashStart, text_hash("ab/"), std::uint64_t{0}}) {
    for (const std::string& item : items) {
      std::uint64_t word = 0;
      std::memcpy(&word, item.data(), item.size());
      EXPECT_EQ(hash_short_item(state, word, item.size()), hash_item(state, item))
          << item << " after " << state;
      EXPECT_EQ(short_item_hash(word, item.size()), item_hash(item)) << item;
    }
  }
}

}  // namespace
}  // namespace unitlearn
