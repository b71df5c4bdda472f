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

// The size of the next item and the character after it at the start of
// `ahead`, or 0 when `ahead` does not hold both or an end of file (a byte
// 26) lies among them.
std::size_t item_size_ahead(std::string_view ahead) {
  std::size_t slash = 8;
  if (ahead.size() >= 8) {
    // An item of up to 6 bytes and the character after it lie in one word.
    const std::uint64_t word = load_word(ahead.data());
    slash = first_byte(word, '/');
    if (slash < 7) return first_byte(word, '\x1A') <= slash + 1 ? 0 : slash + 2;
  }
  slash = 0;
  while (slash < ahead.size() && ahead[slash] != '/') {
    if (ahead[slash] == '\x1A') return 0;
    ++slash;
  }
  if (slash + 1 >= ahead.size() || ahead[slash + 1] == '\x1A') return 0;
  return slash + 2;
}

// The fill's items taken at once from the bytes the data file has read
// ahead, as many as the fill would take and those bytes hold, as the
// character reads below would take them: chars_read counts them exactly
// (a whole number that stays below 2^24) and the window does not grow too
// long.  The window gets them in one piece; item_text and next_char, which
// each item replaces, only the last one's.  Leaves the rest (nothing, when
// the first item is not of that kind) to the character reads.
void read_items_at_once(StreamWindow& stream, InputFile& data) {
  constexpr std::int64_t kExactCount = 16777216;  // 2^24: steps of 1 exact up to it
  const float read = stream.chars_read;
  if (!(read >= 0 && read < static_cast<float>(kExactCount))) return;
  const std::int64_t read_whole = static_cast<std::int64_t>(read);
  if (static_cast<float>(read_whole) != read) return;
  const std::string_view ahead = data.buffered();
  const std::size_t size_before = stream.window.size();
  std::size_t taken = 0;     // bytes of the items taken
  std::size_t last = 0;      // where the last one starts
  bool ended = false;
  while (size_before + taken < kFillTarget && !ended) {
    check_break();
    const std::size_t count = item_size_ahead(ahead.substr(taken));
    if (count == 0 || read_whole + static_cast<std::int64_t>(taken + count) > kExactCount ||
        size_before + taken + count > kMaxTextLength) {
      break;
    }
    last = taken;
    taken += count;
    // The character after an item's "/" is the only place a record ends.
    ended = ahead[taken - 1] == '/';
  }
  if (taken == 0) return;
  stream.item_text.assign(ahead.substr(last, taken - last));
  set_to_char(stream.next_char, ahead[taken - 1]);
  stream.chars_read = static_cast<float>(read_whole + static_cast<std::int64_t>(taken));
  stream.record_ended = ended;
  stream.window.append(ahead.substr(0, taken));
  data.skip_buffered(taken);
}

}  // namespace

void fill_window(StreamWindow& stream, InputFile& data) {
  while (stream.window.size() < kFillTarget && !stream.record_ended) {
    check_break();
    read_items_at_once(stream, data);
    if (stream.window.size() >= kFillTarget || stream.record_ended) break;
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
