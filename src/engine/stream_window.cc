#include "engine/stream_window.h"

#include <cstdint>
#include <string_view>

#include "base/check_point.h"
#include "base/failure.h"
#include "base/single.h"
#include "engine/byte_words.h"
#include "textio/field_reader.h"

namespace unitlearn {
namespace {

// The fill keeps going until the window holds at least this many
// characters; a cycle that starts below it always reads a whole item.
constexpr std::size_t kFillTarget = 61;

// The character read, now next_char too.
char read_next(StreamWindow& stream, InputFile& data) {
  const char c = static_cast<char>(read_char(data));
  set_to_char(stream.next_char, c);
  stream.chars_read = sum(stream.chars_read, 1.0f);
  return c;
}

// The next item and the character after it taken at once from the bytes the
// data file has read ahead, as the character reads below would take them:
// when those bytes hold them with no end of file among them, chars_read
// counts them exactly (a whole number that stays below 2^24) and no text
// grows too long.  False, with nothing taken, otherwise.
bool read_item_at_once(StreamWindow& stream, InputFile& data) {
  const std::string_view ahead = data.buffered();
  std::size_t slash = 8;
  if (ahead.size() >= 8) {
    // An item of up to 6 bytes and the character after it lie in one word.
    const std::uint64_t word = load_word(ahead.data());
    slash = first_byte(word, '/');
    if (slash < 7 && first_byte(word, '\x1A') <= slash + 1) return false;
  }
  if (slash >= 7) {
    slash = 0;
    while (slash < ahead.size() && ahead[slash] != '/') {
      if (ahead[slash] == '\x1A') return false;
      ++slash;
    }
    if (slash + 1 >= ahead.size() || ahead[slash + 1] == '\x1A') return false;
  }
  const std::size_t count = slash + 2;
  constexpr std::int64_t kExactCount = 16777216;  // 2^24: steps of 1 exact up to it
  const float read = stream.chars_read;
  if (!(read >= 0 && read < static_cast<float>(kExactCount))) return false;
  const std::int64_t read_whole = static_cast<std::int64_t>(read);
  if (static_cast<float>(read_whole) != read ||
      read_whole + static_cast<std::int64_t>(count) > kExactCount ||
      stream.window.size() + count > kMaxTextLength) {
    return false;
  }
  const std::string_view item = ahead.substr(0, count);
  stream.item_text.assign(item);
  set_to_char(stream.next_char, item.back());
  stream.chars_read = static_cast<float>(read_whole + static_cast<std::int64_t>(count));
  // The character after an item's "/" is the only place a record ends.
  if (item.back() == '/') stream.record_ended = true;
  stream.window.append(item);
  data.skip_buffered(count);
  return true;
}

}  // namespace

void fill_window(StreamWindow& stream, InputFile& data) {
  while (stream.window.size() < kFillTarget && !stream.record_ended) {
    check_break();
    if (read_item_at_once(stream, data)) continue;
    stream.item_text.clear();
    char c;
    do {
      check_break();
      c = read_next(stream, data);
      append(stream.item_text, c);
    } while (c != '/');
    // The character after an item's "/" is the only place a record ends.
    c = read_next(stream, data);
    if (c == '/') stream.record_ended = true;
    append(stream.item_text, c);
    append(stream.window, stream.item_text);
  }
}

void start_step(StreamWindow& stream) {
  stream.cursor = 0;
  stream.window_length = static_cast<float>(stream.window.size());
}

void trim_window(StreamWindow& stream) {
  // A negative count (a cursor past the window) fails with 5.
  std::int64_t count = 0;
  long kept = whole_unconsumed(stream, &count) && count >= -32768 && count <= 32767
                  ? static_cast<long>(count)
                  : whole(stream.window_length - static_cast<long double>(stream.cursor));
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
