// The stream window: the unconsumed characters of the current record, read
// one character at a time from the data file, never spanning two records.
#ifndef UNITLEARN_ENGINE_STREAM_WINDOW_H_
#define UNITLEARN_ENGINE_STREAM_WINDOW_H_

#include <cstdint>

#include "base/text.h"
#include "textio/input_file.h"

namespace unitlearn {

// `text` becomes the one character `c`.  Without the general assignment's
// call: the scans do this for every character they read.
inline void set_to_char(Text& text, char c) {
  if (text.size() == 1) {
    text[0] = c;
  } else {
    text.assign(1, c);
  }
}

struct StreamWindow {
  Text window;
  float chars_read = 0;
  bool record_ended = false;  // once the record's closing "/" has been read
  float cursor = 0;         // position of the last character consumed; 0 before the first
  float window_length = 0;  // length of `window` when the step began
  Text item_text;
  Text next_char;
};

// window_length - cursor, the characters past the cursor, exactly in whole
// numbers when both are whole singles below 2^24 in magnitude (every step
// leaves them so): true and `*count` set.  False otherwise (the difference
// then needs extended arithmetic).
inline bool whole_unconsumed(const StreamWindow& stream, std::int64_t* count) {
  constexpr float kExact = 16777216.0f;
  const float length = stream.window_length;
  const float cursor = stream.cursor;
  if (!(length > -kExact && length < kExact && cursor > -kExact && cursor < kExact)) return false;
  const std::int64_t whole_length = static_cast<std::int64_t>(length);
  const std::int64_t whole_cursor = static_cast<std::int64_t>(cursor);
  if (static_cast<float>(whole_length) != length || static_cast<float>(whole_cursor) != cursor) {
    return false;
  }
  *count = whole_length - whole_cursor;
  return true;
}

// Reads whole items plus one character while the window is shorter than 61
// characters and the record has not ended.  End of the data file while a
// character is wanted fails with 62.
void fill_window(StreamWindow& stream, InputFile& data);

// The start of a step: cursor 0, window_length the window's length.
void start_step(StreamWindow& stream);

// Keeps the last window_length - cursor characters of the window.
void trim_window(StreamWindow& stream);

// The record-end reset: when the record has ended and the window is exactly
// "/", clears the flag and empties the window.
void end_record(StreamWindow& stream);

}  // namespace unitlearn

#endif  // UNITLEARN_ENGINE_STREAM_WINDOW_H_
