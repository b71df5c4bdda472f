#include "engine/percept.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>
#include <source_location>
#include <string>
#include <vector>

#include "base/checked_slot.h"
#include "base/failure.h"
#include "base/single.h"

#include "engine/lexicon_update.h"
#include "support/expect_failure.h"
#include "support/lexicon_entries.h"

namespace unitlearn {
namespace {

using testing::contents;
using testing::Entries;
using testing::make_lexicon;

LearningParameters parameters_with(float max_items) {
  LearningParameters p;
  p.interference = 0.125f;
  p.max_items = max_items;
  p.new_weight = 2;
  p.match_bonus = 1;
  p.repeat_bonus = 0.5f;
  p.threshold = 1.5f;
  return p;
}

StreamWindow window_of(const std::string& text) {
  StreamWindow stream;
  stream.window = text;
  start_step(stream);
  return stream;
}

TEST(PerceptTest, WorkedExamplePassByPass) {
  struct Pass {
    std::vector<std::string> prefixes;
    std::vector<float> prefix_ends;
    float done_after_scan;
    float match_index;  // 0: nothing strong
    float match_length;
    float done_after_reset;
    float cursor;
    std::string percept_text;
  };
  const std::vector<Pass> passes = {
      {{"ab/", "ab/cd/", "ab/cd/ef/"}, {3, 6, 9}, 1, 1, 2, 0, 6, "ab/cd/"},
      {{"ef/"}, {9}, 1, 0, 1, 1, 9, "ab/cd/ef/"},
  };
  const LearningParameters parameters = parameters_with(10);
  Lexicon lexicon = make_lexicon({{"ab/cd/", 3}, {"ab/", 2}, {"ef/", 1}, {"ab/", 2}});
  StreamWindow stream = window_of("ab/cd/ef//");
  PerceptScan scan;
  for (std::size_t i = 0; i < passes.size(); ++i) {
    SCOPED_TRACE(i + 1);
    const Pass& pass = passes[i];
    start_pass(scan, parameters.max_items);
    scan_items(scan, stream, parameters.max_items);
    ASSERT_EQ(scan.item_count, static_cast<float>(pass.prefixes.size()));
    for (std::size_t k = 0; k < pass.prefixes.size(); ++k) {
      EXPECT_EQ(scan.prefixes[k + 1], pass.prefixes[k]);
      EXPECT_EQ(scan.prefix_ends[k + 1], pass.prefix_ends[k]);
      // The lookups go by the hash kept beside each prefix.
      EXPECT_EQ(scan.prefix_hash(static_cast<long>(k) + 1), text_hash(pass.prefixes[k]));
    }
    EXPECT_EQ(scan.window_done, pass.done_after_scan);
    find_longest_match(scan, lexicon, parameters.threshold);
    EXPECT_EQ(scan.match_found, pass.match_index > 0 ? 1 : 0);
    EXPECT_EQ(scan.match_index, pass.match_index);
    EXPECT_EQ(scan.match_length, pass.match_length);
    reset_window_done(scan);
    EXPECT_EQ(scan.window_done, pass.done_after_reset);
    if (scan.match_found == 1) {
      learn_matched_unit(scan, stream, lexicon, parameters);
    } else {
      learn_single_item(scan, stream, lexicon, parameters);
    }
    EXPECT_EQ(stream.cursor, pass.cursor);
    EXPECT_EQ(scan.percept_text, pass.percept_text);
  }
}

TEST(PerceptTest, WorkedExampleEndsOneUnitShortByWindowDone) {
  const LearningParameters parameters = parameters_with(10);
  Lexicon lexicon = make_lexicon({{"ab/cd/", 3}, {"ab/", 2}, {"ef/", 1}, {"ab/", 2}});
  StreamWindow stream = window_of("ab/cd/ef//");
  PerceptScan scan;
  form_percept(scan, stream, lexicon, parameters, 3);
  EXPECT_EQ(scan.units_taken, 2);
  EXPECT_EQ(scan.percept_text, "ab/cd/ef/");
  EXPECT_EQ(stream.cursor, 9);
  // Slots 2 and 4 share 'ab' with the matched unit; slot 3 was taken as a
  // single item.
  EXPECT_EQ(contents(lexicon),
            (Entries{{"ab/cd/", 4}, {"ab/", 1.875f}, {"ef/", 1.5f}, {"ab/", 1.875f}}));
}

TEST(PerceptTest, Passes) {
  struct Case {
    const char* name;
    Entries lexicon;
    std::string window;
    float max_items;
    float percept_size;
    float units_taken;
    std::string percept_text;
    float cursor;
    Entries after;
  };
  const std::string long_item = std::string(59, 'a') + "/";
  const std::vector<Case> cases = {
      {"empty lexicon, one-item record", {}, "ab//", 10, 2, 1, "ab/", 3, {{"ab/", 2}}},
      {"empty lexicon, two-item record", {}, "ab/cd//", 10, 3, 2, "ab/cd/", 6,
       {{"ab/", 2}, {"cd/", 2}}},
      {"60-character item and its read-ahead", {}, long_item + "x", 10, 2, 1, long_item, 60,
       {{long_item, 2}}},
      {"equal strong slots: the highest wins", {{"ab/", 3}, {"ab/", 3}}, "ab/c", 10, 1, 1,
       "ab/", 3, {{"ab/", 2.875f}, {"ab/", 4}}},
      {"a longer strong unit beats a heavier shorter one", {{"ab/", 100}, {"ab/cd/", 1.6f}},
       "ab/cd/e", 10, 1, 1, "ab/cd/", 6, {{"ab/", 99.875f}, {"ab/cd/", 2.6f}}},
      {"weight equal to threshold is not strong", {{"ab/", 1.5f}}, "ab/c", 10, 1, 1, "ab/", 3,
       {{"ab/", 2}}},
      {"percept_size 0 runs to the end of the window", {}, "a/b/c//", 10, 0, 3, "a/b/c/", 6,
       {{"a/", 2}, {"b/", 2}, {"c/", 2}}},
      {"percept_size beyond the items left", {}, "a/b/c//", 10, 5, 3, "a/b/c/", 6,
       {{"a/", 2}, {"b/", 2}, {"c/", 2}}},
      {"percept_size not whole never ends by count", {}, "a/b/c//", 10, 1.5f, 3, "a/b/c/", 6,
       {{"a/", 2}, {"b/", 2}, {"c/", 2}}},
      {"percept_size 2 ends by count", {}, "a/b/c//", 10, 2, 2, "a/b/", 4,
       {{"a/", 2}, {"b/", 2}}},
      {"max_items 1 matches single items only", {{"a/b/", 5}}, "a/b/c//", 1, 1, 1, "a/", 2,
       {{"a/b/", 5}, {"a/", 2}}},
      {"max_items 2 reaches the two-item unit", {{"a/b/", 5}}, "a/b/c//", 2, 1, 1, "a/b/", 4,
       {{"a/b/", 6}}},
      {"empty first item is added", {}, "/ab//", 10, 1, 1, "/", 1, {{"/", 2}}},
      {"empty first item is matched", {{"/", 2}}, "/ab//", 10, 1, 1, "/", 1, {{"/", 3}}},
      {"strong unit without final slash is never matched", {{"ab", 10}}, "ab/c", 10, 1, 1,
       "ab/", 3, {{"ab", 10}, {"ab/", 2}}},
      {"a unit added by an early pass is strong for later ones", {}, "a/a/b//", 10, 0, 3,
       "a/a/b/", 6, {{"a/", 3}, {"b/", 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Lexicon lexicon = make_lexicon(c.lexicon);
    StreamWindow stream = window_of(c.window);
    PerceptScan scan;
    const std::uint64_t hash =
        form_percept(scan, stream, lexicon, parameters_with(c.max_items), c.percept_size);
    EXPECT_EQ(scan.units_taken, c.units_taken);
    EXPECT_EQ(scan.percept_text, c.percept_text);
    EXPECT_EQ(hash, text_hash(scan.percept_text));
    EXPECT_EQ(stream.cursor, c.cursor);
    EXPECT_EQ(contents(lexicon), c.after);
  }
}

// The percept's hash that form_percept folds from its units' items is the
// hash of its text, over random windows (items empty, short, past a word
// of bytes; windows that end in the middle of an item or at a record's
// end), lexicons preloaded with units cut from the window, duplicates and
// texts without a final "/" among them, every max_items from 1 to 10 and
// one that is not whole, and scans that carry characters over from an
// earlier window.
TEST(PerceptTest, PerceptHashIsTheHashOfThePerceptsText) {
  std::mt19937 random(19);
  auto below = [&random](unsigned n) { return static_cast<unsigned>(random() % n); };
  const float max_items_cases[] = {1, 2, 3, 6, 9, 10, 2.5f};
  int formed = 0;
  for (int trial = 0; trial < 1500; ++trial) {
    SCOPED_TRACE(trial);
    std::string window;
    std::vector<std::string> items;
    for (unsigned n = 1 + below(12); n > 0; --n) {
      const unsigned size = below(5) == 0 ? below(14) : 1 + below(4);
      std::string item;
      for (unsigned i = 0; i < size; ++i) item += static_cast<char>('a' + below(3));
      items.push_back(item + "/");
      window += items.back();
    }
    switch (below(3)) {
      case 0: window += "/"; break;                   // the record's end
      case 1: window += static_cast<char>('a' + below(3)); break;  // the read-ahead
      default: window += "ab"; break;                 // in the middle of an item
    }
    Entries entries;
    for (unsigned n = below(8); n > 0; --n) {
      const std::size_t from = below(static_cast<unsigned>(items.size()));
      std::string unit;
      for (std::size_t k = from, end = from + 1 + below(4); k < end && k < items.size(); ++k) {
        unit += items[k];
      }
      if (below(6) == 0) unit.pop_back();  // no final "/"
      const float weight = below(4) == 0 ? 1.5f : 2.0f + static_cast<float>(below(3));
      entries.push_back({unit, weight});
      if (below(4) == 0) entries.push_back({unit, weight});  // a duplicate
    }
    Lexicon lexicon = make_lexicon(entries);
    const float max_items = max_items_cases[below(std::size(max_items_cases))];
    PerceptScan scan;
    if (below(5) == 0) {
      // Characters carried over from a window that ended in an item.
      StreamWindow before = window_of("x/yz");
      start_pass(scan, 10);
      scan_items(scan, before, 10);
      scan.window_done = false;
    }
    StreamWindow stream = window_of(window);
    const float percept_size = static_cast<float>(below(5));
    std::uint64_t hash = 0;
    const int failure = ::unitlearn::testing::failure_code_of([&] {
      hash = form_percept(scan, stream, lexicon, parameters_with(max_items), percept_size);
    });
    // Some of these fail as they always have (a max_items that is not
    // whole is never met and runs past ten items; passes run on past the
    // end of a window cut inside an item): no percept to look at.
    if (failure != 0) continue;
    ++formed;
    EXPECT_EQ(hash, text_hash(scan.percept_text)) << window << " as " << scan.percept_text;
  }
  EXPECT_GT(formed, 800);
}

// The longest match, which looks up only the lengths whose text the
// lexicon's table may hold, against a plain search of every slot at every
// length from the longest down: random windows, lexicons of units cut
// from them (weights at, below and above the threshold, duplicates, texts
// without a final "/", units of 1 to 12 items), every max_items from 1 to
// 10.  A lexicon of that many texts fills more of its table than a real
// one, so the filter passes on many lengths too.
TEST(PerceptTest, LongestMatchIsThePlainSearchOfEverySlot) {
  std::mt19937 random(23);
  auto below = [&random](unsigned n) { return static_cast<unsigned>(random() % n); };
  for (int trial = 0; trial < 3000; ++trial) {
    SCOPED_TRACE(trial);
    std::vector<std::string> items;
    std::string window;
    for (unsigned n = 1 + below(12); n > 0; --n) {
      std::string item;
      for (unsigned i = below(4); i > 0; --i) item += static_cast<char>('a' + below(2));
      items.push_back(item + "/");
      window += items.back();
    }
    window += "r";
    Entries entries;
    for (unsigned n = below(trial % 3 == 0 ? 400 : 12); n > 0; --n) {
      const std::size_t from = below(static_cast<unsigned>(items.size()));
      std::string unit;
      for (std::size_t k = from, end = from + 1 + below(12); k < end && k < items.size(); ++k) {
        unit += items[k];
      }
      if (below(8) == 0) unit.pop_back();
      if (below(8) == 0) unit = "q" + unit;  // held, but never a prefix here
      const float weights[] = {1.0f, 1.5f, 1.5f, 2.0f, 7.0f};
      entries.push_back({unit, weights[below(std::size(weights))]});
      if (below(5) == 0) entries.push_back(entries.back());
    }
    if (entries.empty()) continue;
    const Lexicon lexicon = make_lexicon(entries);
    const float max_items = static_cast<float>(1 + below(10));
    StreamWindow stream = window_of(window);
    PerceptScan scan;
    start_pass(scan, max_items);
    scan_items(scan, stream, max_items);
    if (scan.item_count < 1) continue;
    const float threshold = 1.5f;
    find_longest_match(scan, lexicon, threshold);
    // The plain search: from the longest prefix down, the highest strong
    // slot holding it.
    long length = static_cast<long>(scan.item_count);
    long index = 0;
    for (; length >= 1; --length) {
      const std::string prefix(scan.prefix(length));
      for (long slot = 1; slot <= static_cast<long>(entries.size()); ++slot) {
        if (lexicon.unit(slot) == prefix && lexicon.weight(slot) > threshold) index = slot;
      }
      if (index > 0 || length == 1) break;
    }
    EXPECT_EQ(scan.match_found, index > 0) << window;
    EXPECT_EQ(scan.match_index, static_cast<float>(index)) << window;
    EXPECT_EQ(scan.match_length, static_cast<float>(length)) << window;
    EXPECT_EQ(scan.search_slot, lexicon.count) << window;
  }
}

// The single item is looked up last and without the bucket check: held
// or not, weak or strong, once or twice, and after longer lengths that
// are held but weak.
TEST(PerceptTest, LongestMatchFallsBackToTheFirstItem) {
  struct Case {
    const char* name;
    Entries entries;
    bool found;
    float index;
    float length;
  };
  const std::vector<Case> cases = {
      {"nothing held", {{"zz/", 7}}, false, 0, 1},
      {"the item alone", {{"ab/", 2}}, true, 1, 1},
      {"the item at the threshold", {{"ab/", 1.5f}}, false, 0, 1},
      {"the item twice, the highest strong slot", {{"ab/", 7}, {"zz/", 7}, {"ab/", 2}},
       true, 3, 1},
      {"the item twice, one weak", {{"ab/", 7}, {"ab/", 1}}, true, 1, 1},
      {"longer ones weak", {{"ab/cd/ef/", 1}, {"ab/cd/", 1.5f}, {"ab/", 2}}, true, 3, 1},
      {"longer ones weak, the item not held", {{"ab/cd/ef/", 1}, {"ab/cd/", 1}}, false, 0, 1},
      {"the item without its slash", {{"ab", 7}}, false, 0, 1},
      {"the longest wins over the item", {{"ab/", 7}, {"ab/cd/ef/", 2}}, true, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Lexicon lexicon = make_lexicon(c.entries);
    StreamWindow stream = window_of("ab/cd/ef/r");
    PerceptScan scan;
    start_pass(scan, 6);
    scan_items(scan, stream, 6);
    ASSERT_EQ(scan.item_count, 3);
    find_longest_match(scan, lexicon, 1.5f);
    EXPECT_EQ(scan.match_found, c.found);
    EXPECT_EQ(scan.match_index, c.index);
    EXPECT_EQ(scan.match_length, c.length);
  }
}

TEST(PerceptTest, ScanStopsAtMaxItemsOrTheUsableEnd) {
  struct Case {
    const char* name;
    std::string window;
    float start_cursor;
    float max_items;
    float item_count;
    std::string last_prefix;
    float cursor;
    float window_done;
  };
  const std::vector<Case> cases = {
      {"more items than max_items 10", "a/b/c/d/e/f/g/h/i/j/k/l//", 0, 10, 10,
       "a/b/c/d/e/f/g/h/i/j/", 20, 0},
      {"more items than max_items 2", "a/b/c//", 0, 2, 2, "a/b/", 4, 0},
      {"the max_items-th item is the last one", "a/b/c//", 0, 3, 3, "a/b/c/", 6, 1},
      {"slash before the read-ahead character", "ab/cd/e", 0, 10, 2, "ab/cd/", 6, 1},
      {"from the cursor of an earlier pass", "ab/cd/e", 3, 10, 1, "cd/", 6, 1},
      {"empty first item", "/ab//", 0, 10, 2, "/ab/", 4, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamWindow stream = window_of(c.window);
    stream.cursor = c.start_cursor;
    PerceptScan scan;
    start_pass(scan, c.max_items);
    scan_items(scan, stream, c.max_items);
    EXPECT_EQ(scan.item_count, c.item_count);
    EXPECT_EQ(scan.prefixes[static_cast<std::size_t>(c.item_count)], c.last_prefix);
    EXPECT_EQ(scan.prefix_ends[static_cast<std::size_t>(c.item_count)], c.cursor);
    EXPECT_EQ(stream.cursor, c.cursor);
    EXPECT_EQ(scan.window_done, c.window_done);
    EXPECT_EQ(scan.scan_item, "");
  }
}

// The scan's state written out character by character, as the rules read:
// the reference the engine's scan (which takes whole items from the window's
// bytes wherever it can) is held to.
struct PlainScan {
  std::vector<std::string> prefixes = std::vector<std::string>(kMaxScanItems + 1);
  std::vector<float> prefix_ends = std::vector<float>(kMaxScanItems + 1);
  float item_count = 0;
  std::string scan_item;
  std::string scan_char;
  bool window_done = false;
  float cursor = 0;
  int failure = 0;

  void scan(const std::string& window, float window_length, float max_items) {
    auto char_at = [&](long position) -> std::string {
      if (position < 1) raise_failure(FailureCode::kIllegalCall);
      if (static_cast<std::size_t>(position) > window.size()) return "";
      return window.substr(static_cast<std::size_t>(position - 1), 1);
    };
    failure = ::unitlearn::testing::failure_code_of([&] {
      for (;;) {
        cursor = sum(cursor, 1.0f);
        scan_char = char_at(whole(cursor));
        if (scan_char == "/") {
          item_count = sum(item_count, 1.0f);
          const long k = whole(item_count);
          const std::size_t slot =
              checked_slot(k, 0, prefix_ends.size(), std::source_location::current());
          prefix_ends[slot] = cursor;
          if (prefixes[slot - 1].size() + scan_item.size() + 1 > kMaxTextLength) {
            raise_failure(FailureCode::kIllegalCall);
          }
          prefixes[slot] = prefixes[slot - 1] + scan_item + "/";
          scan_item.clear();
          if (cursor == window_length - 1.0L) window_done = true;
          if (char_at(whole(cursor + 1.0L)) == "/") window_done = true;
        } else {
          scan_item += scan_char;
        }
        if (item_count == max_items || window_done || scan_char.empty()) break;
      }
    });
  }
};

// Random windows (items of 0 to 20 bytes, some bytes at or above 128, a
// read-ahead character, a record's end or an open last item), scanned from
// random cursors with every kind of max_items, from a fresh pass or on top
// of an earlier scan's state: the whole scan state, failures included, is
// the plain scan's.
TEST(PerceptTest, ScanIsThePlainCharacterScan) {
  std::mt19937 random(19);
  // Whole and not, past the tables, and never met (1e9, NaN, just above 6).
  const float max_items_cases[] = {1,   2,   3,     6,
                                   10,  11,  2.5f,  1e9f,
                                   std::numeric_limits<float>::quiet_NaN(),
                                   std::nextafter(6.0f, 7.0f)};
  const std::string bytes = std::string("abcxyz\x80\xff") + '\0';
  for (int round = 0; round < 4000; ++round) {
    SCOPED_TRACE(round);
    std::string window;
    for (unsigned n = random() % 14; n > 0; --n) {
      const unsigned length = random() % 5 == 0 ? random() % 21 : random() % 8;
      for (unsigned i = 0; i < length; ++i) window += bytes[random() % bytes.size()];
      window += '/';
    }
    switch (random() % 3) {
      case 0: window += 'r'; break;
      case 1: window += '/'; break;
      default: window += std::string(random() % 4, 'o'); break;
    }
    const float max_items = max_items_cases[random() % std::size(max_items_cases)];
    StreamWindow stream = window_of(window);
    if (random() % 4 == 0) stream.window_length = static_cast<float>(random() % 70);
    float cursor = 0;
    if (random() % 2 == 0) {
      cursor = static_cast<float>(random() % (window.size() + 2));
    } else if (random() % 8 == 0) {
      cursor = 0.5f;
    }
    PerceptScan scan;
    PlainScan plain;
    // Half the rounds scan twice, the second time without a pass's start.
    const int scans = 1 + static_cast<int>(random() % 2);
    for (int s = 0; s < scans && plain.failure == 0; ++s) {
      if (s == 0) {
        start_pass(scan, max_items < 1 ? 1 : std::min(max_items, 10.0f));
        if (random() % 6 == 0) scan.scan_item = plain.scan_item = "q";
      }
      scan.window_done = plain.window_done = false;
      stream.cursor = plain.cursor = cursor;
      plain.scan(window, stream.window_length, max_items);
      const int failure = ::unitlearn::testing::failure_code_of(
          [&] { scan_items(scan, stream, max_items); });
      ASSERT_EQ(failure, plain.failure) << window;
      EXPECT_EQ(scan.item_count, plain.item_count) << window;
      EXPECT_EQ(stream.cursor, plain.cursor) << window;
      EXPECT_EQ(scan.window_done, plain.window_done) << window;
      EXPECT_EQ(scan.scan_item, plain.scan_item) << window;
      EXPECT_EQ(scan.scan_char, plain.scan_char) << window;
      for (std::size_t k = 0; k <= static_cast<std::size_t>(kMaxScanItems); ++k) {
        ASSERT_EQ(scan.prefixes[k], plain.prefixes[k]) << window << " slot " << k;
        EXPECT_EQ(scan.prefix_ends[k], plain.prefix_ends[k]) << window << " slot " << k;
        EXPECT_EQ(scan.prefix_hash(static_cast<long>(k)), text_hash(plain.prefixes[k]))
            << window << " slot " << k;
      }
      cursor = stream.cursor;
    }
  }
}

TEST(PerceptTest, WindowDoneResetsOnlyWhenTheUnitIsShorterThanTheScan) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    bool done;
    float match_length;
    float item_count;
    bool done_after;
  };
  const Case cases[] = {
      {true, 1, 3, false},   {true, 3, 3, true},    {true, 4, 3, true},
      {false, 1, 3, false},  {false, 3, 3, false},  {true, 2.5f, 3, false},
      {true, nan, 3, true},  {true, 1, nan, true},  {true, -1, 0, false},
      {true, 0, 0, true},
  };
  for (const Case& c : cases) {
    PerceptScan scan;
    scan.window_done = c.done;
    scan.match_length = c.match_length;
    scan.item_count = c.item_count;
    reset_window_done(scan);
    EXPECT_EQ(scan.window_done, c.done_after)
        << c.done << " " << c.match_length << " " << c.item_count;
  }
}

TEST(PerceptTest, SlotsAPassDoesNotClearKeepTheirPrefixes) {
  // A max_items that is not whole clears slots 1 and 2 only, yet a scan
  // may fill slot 3: the next pass leaves it as it was.
  StreamWindow stream = window_of("a/b/c//");
  PerceptScan scan;
  start_pass(scan, 2.5f);
  scan_items(scan, stream, 2.5f);
  ASSERT_EQ(scan.item_count, 3);
  EXPECT_EQ(scan.prefixes[3], "a/b/c/");
  stream.cursor = 2;
  scan.window_done = false;
  start_pass(scan, 2.5f);
  EXPECT_EQ(scan.prefixes[1], "");
  EXPECT_EQ(scan.prefixes[2], "");
  EXPECT_EQ(scan.prefixes[3], "a/b/c/");
  scan_items(scan, stream, 2.5f);
  ASSERT_EQ(scan.item_count, 2);
  const std::vector<std::string> expected = {"", "b/", "b/c/", "a/b/c/", "", "", "", "", "", "", ""};
  for (std::size_t k = 0; k < expected.size(); ++k) {
    EXPECT_EQ(scan.prefixes[k], expected[k]) << k;
    EXPECT_EQ(scan.prefix(static_cast<long>(k)), expected[k]) << k;
  }
}

TEST(PerceptTest, PrefixExtendsTheSlotBeforeItWhereverThatLies) {
  // Each slot is its own text: one extended from a shorter prefix that is
  // not the last one made leaves the longer slots as they were.
  PrefixTexts prefixes;
  prefixes.extend(1, "a");
  prefixes.extend(2, "b");
  prefixes.extend(1, "x");
  EXPECT_EQ(prefixes[1], "x/");
  EXPECT_EQ(prefixes[2], "a/b/");
  prefixes.extend(3, "c");
  EXPECT_EQ(prefixes[3], "a/b/c/");
  prefixes.extend(2, "y");
  EXPECT_EQ(prefixes[2], "x/y/");
  EXPECT_EQ(prefixes[3], "a/b/c/");
  prefixes.clear(2);
  prefixes.compact();
  EXPECT_EQ(prefixes[0], "");
  EXPECT_EQ(prefixes[1], "x/");
  EXPECT_EQ(prefixes[2], "");
  EXPECT_EQ(prefixes[3], "a/b/c/");
  prefixes.extend(2, "z");
  EXPECT_EQ(prefixes[2], "x/z/");
}

TEST(PerceptTest, MaxItemsOutsideOneToTenFailsAtTheFirstPass) {
  struct Case {
    float max_items;
    int failure;  // 0: none
  } cases[] = {{0, 9}, {0.5f, 9}, {-1, 9}, {11, 9}, {1, 0}, {10, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.max_items);
    Lexicon lexicon;
    StreamWindow stream = window_of("a/b//");
    PerceptScan scan;
    EXPECT_EQ(::unitlearn::testing::failure_code_of([&] {
                form_percept(scan, stream, lexicon, parameters_with(c.max_items), 1);
              }),
              c.failure);
    EXPECT_EQ(scan.units_taken, 1);
  }
}

TEST(PerceptTest, ScanStateCarriesOverBetweenPassesAndSteps) {
  // A scan that runs off the window keeps the characters it gathered; the
  // next scan goes on with them.
  StreamWindow stream = window_of("ab");
  PerceptScan scan;
  start_pass(scan, 10);
  scan_items(scan, stream, 10);
  EXPECT_EQ(scan.item_count, 0);
  EXPECT_EQ(scan.scan_item, "ab");
  EXPECT_EQ(scan.scan_char, "");
  stream = window_of("c/d");
  start_pass(scan, 10);
  scan_items(scan, stream, 10);
  EXPECT_EQ(scan.prefixes[1], "abc/");

  // With an empty lexicon no search runs, and the search's counter keeps
  // the value of an earlier step.
  Lexicon lexicon;
  scan.search_slot = 7;
  scan.scan_item.clear();
  stream = window_of("ab//");
  form_percept(scan, stream, lexicon, parameters_with(10), 1);
  EXPECT_EQ(scan.search_slot, 7);
  EXPECT_EQ(scan.match_length, 1);
}

}  // namespace
}  // namespace unitlearn
