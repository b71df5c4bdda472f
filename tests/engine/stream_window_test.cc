#include "engine/stream_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "base/failure.h"
#include "support/expect_failure.h"
#include "support/scratch_input.h"

namespace unitlearn {
namespace {

using testing::ScratchInput;

// One move of the reader, as the run makes it, and the state after it.
enum class Move { kFill, kConsume, kEndRecord };

struct Row {
  Move move;
  float cursor;  // kConsume: the position of the last character the step consumed
  std::string window;
  float chars_read;
  float record_ended;
};

struct Walk {
  const char* name;
  std::string data;
  std::vector<Row> rows;
};

void apply(StreamWindow& stream, InputFile& data, const Row& row) {
  switch (row.move) {
    case Move::kFill:
      fill_window(stream, data);
      break;
    case Move::kConsume:
      start_step(stream);
      stream.cursor = row.cursor;
      trim_window(stream);
      break;
    case Move::kEndRecord:
      end_record(stream);
      break;
  }
}

TEST(StreamWindowTest, WalksRecordsItemByItem) {
  const Move F = Move::kFill, C = Move::kConsume, E = Move::kEndRecord;
  const std::vector<Walk> walks = {
      {"two records",
       "ab/cd//ef/g//",
       {{F, 0, "ab/cd//", 7, 1},
        {C, 3, "cd//", 7, 1},
        {F, 0, "cd//", 7, 1},  // the record has ended: nothing is read
        {C, 3, "/", 7, 1},
        {E, 0, "", 7, 0},
        {F, 0, "ef/g//", 13, 1},
        {C, 5, "/", 13, 1},
        {E, 0, "", 13, 0}}},
      {"one item", "ab//", {{F, 0, "ab//", 4, 1}, {C, 3, "/", 4, 1}, {E, 0, "", 4, 0}}},
      {"third slash opens a record with an empty item",
       "ab///cd//",
       {{F, 0, "ab//", 4, 1}, {C, 3, "/", 4, 1}, {E, 0, "", 4, 0}, {F, 0, "/cd//", 9, 1}}},
      {"first character a slash", "/ab//", {{F, 0, "/ab//", 5, 1}, {C, 1, "ab//", 5, 1}}},
      {"starts with two slashes", "//", {{F, 0, "//", 2, 1}, {C, 1, "/", 2, 1}, {E, 0, "", 2, 0}}},
      {"line ends belong to the next item",
       "ab//\r\ncd//",
       {{F, 0, "ab//", 4, 1}, {C, 3, "/", 4, 1}, {E, 0, "", 4, 0}, {F, 0, "\r\ncd//", 10, 1}}},
      {"the reset needs the window down to its last slash",
       "ab/cd//",
       {{F, 0, "ab/cd//", 7, 1}, {C, 0, "ab/cd//", 7, 1}, {E, 0, "ab/cd//", 7, 1},
        {C, 7, "", 7, 1}, {E, 0, "", 7, 1}}},
  };
  for (const Walk& walk : walks) {
    SCOPED_TRACE(walk.name);
    ScratchInput data(walk.data);
    StreamWindow stream;
    int row_number = 0;
    for (const Row& row : walk.rows) {
      SCOPED_TRACE(++row_number);
      apply(stream, *data, row);
      EXPECT_EQ(stream.window, row.window);
      EXPECT_EQ(stream.chars_read, row.chars_read);
      EXPECT_EQ(stream.record_ended, row.record_ended);
    }
  }
}

TEST(StreamWindowTest, FillStopsOnceTheWindowReaches61Characters) {
  struct Case {
    const char* name;
    std::string data;
    std::string window;
    float record_ended;
  };
  std::string long_record;
  for (int i = 0; i < 20; ++i) long_record += "abcd/";
  long_record += "/";
  const std::string long_item(70, 'x');
  const std::vector<Case> cases = {
      // 'abcd/a' then 'bcd/a' per cycle: 6 + 5 * 11 = 61.
      {"record longer than 60", long_record, long_record.substr(0, 61), 0},
      {"item longer than 61 is read whole", long_item + "/y/z//", long_item + "/y", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchInput data(c.data);
    StreamWindow stream;
    fill_window(stream, *data);
    EXPECT_EQ(stream.window, c.window);
    EXPECT_EQ(stream.chars_read, static_cast<float>(c.window.size()));
    EXPECT_EQ(stream.record_ended, c.record_ended);
  }
}

TEST(StreamWindowTest, FillThatFindsTheFileAtItsEndFails) {
  struct Case {
    const char* name;
    std::string data;
    int fills_before;  // fills that succeed, each followed by using up the record
  };
  const std::vector<Case> cases = {
      {"empty file", "", 0},
      {"record without its closing slashes", "ab/cd", 0},
      {"byte 26 mid-file ends the stream", std::string("ab//\x1a" "cd//", 9), 1},
      {"byte 26 inside an item", std::string("ab\x1a" "/cd//", 7), 0},
      {"stream used up", "ab//", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchInput data(c.data);
    StreamWindow stream;
    for (int i = 0; i < c.fills_before; ++i) {
      fill_window(stream, *data);
      stream.window.clear();
      stream.record_ended = false;
    }
    EXPECT_FAILURE(fill_window(stream, *data), FailureCode::kInputPastEnd);
  }
}

// The fill as the rules write it, character by character: the reference the
// window's fill (which takes whole items from the bytes read ahead) is held to.
struct PlainWindow {
  std::string window;
  float chars_read = 0;
  bool record_ended = false;
  std::string item_text;
  std::string next_char;

  int fill(InputFile& data) {
    return ::unitlearn::testing::failure_code_of([&] {
      auto read = [&] {
        const int c = data.next_char();
        if (c == InputFile::kEndOfFile) raise_failure(FailureCode::kInputPastEnd);
        next_char = std::string(1, static_cast<char>(c));
        chars_read = chars_read + 1.0f;
        return static_cast<char>(c);
      };
      while (window.size() < 61 && !record_ended) {
        item_text.clear();
        char c;
        do {
          c = read();
          if (item_text.size() + 1 > kMaxTextLength) raise_failure(FailureCode::kIllegalCall);
          item_text += c;
        } while (c != '/');
        c = read();
        if (c == '/') record_ended = true;
        if (item_text.size() + 1 > kMaxTextLength) raise_failure(FailureCode::kIllegalCall);
        item_text += c;
        if (window.size() + item_text.size() > kMaxTextLength) {
          raise_failure(FailureCode::kIllegalCall);
        }
        window += item_text;
      }
    });
  }
};

// Random streams (items of 0 to 700 bytes, so some cross the file's
// 512-byte buffers; records; now and then a byte 26), filled and consumed
// step by step, some from a count of characters read near 2^24 or not
// whole: every fill leaves what the plain fill leaves, failures included,
// and has taken as many bytes from the file.
TEST(StreamWindowTest, FillIsThePlainCharacterFill) {
  std::mt19937 random(23);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    std::string bytes;
    while (bytes.size() < 3000) {
      const unsigned length = random() % 10 == 0 ? random() % 700 : random() % 9;
      for (unsigned i = 0; i < length; ++i) bytes += static_cast<char>('a' + random() % 26);
      bytes += '/';
      if (random() % 6 == 0) bytes += '/';
      if (random() % 400 == 0) bytes += '\x1A';
    }
    ScratchInput data(bytes);
    ScratchInput plain_data(bytes);
    StreamWindow stream;
    PlainWindow plain;
    const float starts[] = {0, 16777216.0f - 40, 16777216.0f, 2.5f};
    stream.chars_read = plain.chars_read = starts[round % std::size(starts)];
    for (int step = 0; step < 200; ++step) {
      const int expected = plain.fill(*plain_data);
      ASSERT_EQ(::unitlearn::testing::failure_code_of([&] { fill_window(stream, *data); }),
                expected);
      ASSERT_EQ(stream.window, plain.window);
      ASSERT_EQ(stream.chars_read, plain.chars_read);
      ASSERT_EQ(stream.record_ended, plain.record_ended);
      ASSERT_EQ(stream.item_text, plain.item_text);
      ASSERT_EQ(stream.next_char, plain.next_char);
      ASSERT_EQ(data->offset(), plain_data->offset());
      if (expected != 0) break;
      // Consume a few characters, as a step does, then the record-end reset.
      start_step(stream);
      stream.cursor = static_cast<float>(std::min<std::size_t>(1 + random() % 30, stream.window.size()));
      trim_window(stream);
      end_record(stream);
      plain.window = stream.window;
      plain.record_ended = stream.record_ended;
    }
  }
}

// The trim keeps window_length - cursor characters, rounded half to even
// when not whole; a count outside the whole-number range fails with 6, a
// negative one with 5.
TEST(StreamWindowTest, TrimKeepsTheCountPastTheCursor) {
  struct Case {
    float window_length, cursor;
    std::string kept;  // of "ab/cd/e"
    int failure;
  } cases[] = {{7, 6, "e", 0},      {7, 0, "ab/cd/e", 0}, {7, 7, "", 0},
               {7, 2.5f, "cd/e", 0}, {7, 3.5f, "cd/e", 0}, {6.5f, 3, "cd/e", 0},
               {7, 8, "", 5},        {7, -40000, "", 6},  {16777216, 0, "ab/cd/e", 6},
               {3e9f, 3e9f, "", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.window_length) + " " + std::to_string(c.cursor));
    StreamWindow stream;
    stream.window = "ab/cd/e";
    stream.window_length = c.window_length;
    stream.cursor = c.cursor;
    EXPECT_EQ(::unitlearn::testing::failure_code_of([&] { trim_window(stream); }), c.failure);
    if (c.failure == 0) {
      EXPECT_EQ(stream.window, c.kept);
    }
  }
}

TEST(StreamWindowTest, StepStartAndTrim) {
  StreamWindow stream;
  stream.window = "ab/cd/e";
  start_step(stream);
  EXPECT_EQ(stream.cursor, 0);
  EXPECT_EQ(stream.window_length, 7);
  stream.cursor = 6;
  trim_window(stream);
  EXPECT_EQ(stream.window, "e");

  stream.window = "ab/";
  start_step(stream);
  stream.cursor = 4;  // past the window: the trim's count is negative
  EXPECT_FAILURE(trim_window(stream), FailureCode::kIllegalCall);
}

}  // namespace
}  // namespace unitlearn
