#include "engine/stream_window.h"

#include "base/check_point.h"
#include "base/failure.h"
#include "base/single.h"
#include "textio/field_reader.h"

namespace unitlearn {
namespace {

// The fill keeps going until the window holds at least this many
// characters; a cycle that starts below it always reads a whole item.
constexpr std::size_t kFillTarget = 61;

void read_next(StreamWindow& stream, InputFile& data) {
  set_to_char(stream.next_char, static_cast<char>(read_char(data)));
  stream.chars_read = sum(stream.chars_read, 1.0f);
}

bool is_slash(const Text& text) { return text.size() == 1 && text[0] == '/'; }

}  // namespace

void fill_window(StreamWindow& stream, InputFile& data) {
  while (stream.window.size() < kFillTarget && !stream.record_ended) {
    check_break();
    stream.item_text.clear();
    do {
      check_break();
      read_next(stream, data);
      append(stream.item_text, stream.next_char[0]);
    } while (!is_slash(stream.next_char));
    // The character after an item's "/" is the only place a record ends.
    read_next(stream, data);
    if (is_slash(stream.next_char)) stream.record_ended = true;
    append(stream.item_text, stream.next_char[0]);
    append(stream.window, stream.item_text);
  }
}

void start_step(StreamWindow& stream) {
  stream.cursor = 0;
  stream.window_length = static_cast<float>(stream.window.size());
}

void trim_window(StreamWindow& stream) {
  // A negative count (a cursor past the window) fails with 5.
  long kept = whole(stream.window_length - static_cast<long double>(stream.cursor));
  if (kept < 0) [[unlikely]] raise_failure(FailureCode::kIllegalCall);
  // In place, as right() would cut it: the window keeps its room.
  std::size_t size = stream.window.size();
  if (static_cast<std::size_t>(kept) < size) {
    stream.window.erase(0, size - static_cast<std::size_t>(kept));
  }
}

void end_record(StreamWindow& stream) {
  if (stream.record_ended && stream.window == "/") {
    stream.record_ended = false;
    stream.window.clear();
  }
}

}  // namespace unitlearn
