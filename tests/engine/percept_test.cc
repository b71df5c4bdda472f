#include "engine/percept.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
    form_percept(scan, stream, lexicon, parameters_with(c.max_items), c.percept_size);
    EXPECT_EQ(scan.units_taken, c.units_taken);
    EXPECT_EQ(scan.percept_text, c.percept_text);
    EXPECT_EQ(stream.cursor, c.cursor);
    EXPECT_EQ(contents(lexicon), c.after);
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
