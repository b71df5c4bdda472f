// Field reads: which bytes make up a number or a text field, and where the
// next read resumes.
#include "textio/field_reader.h"

#include "base/check_point.h"
#include "base/failure.h"
#include "base/single.h"
#include "textio/number_text.h"

namespace unitlearn {

namespace {

constexpr int kEnd = InputFile::kEndOfFile;

// The first byte that is not a blank (byte 32), or kEnd.
int skip_blanks(InputFile& file) {
  int c;
  do {
    c = file.next_char();
  } while (c == ' ');
  return c;
}

// The first byte of a field; a field needs something other than blanks.
int first_of_field(InputFile& file) {
  int c = skip_blanks(file);
  if (c == kEnd) raise_failure(FailureCode::kInputPastEnd);
  return c;
}

// After a carriage return that ends a field: a line feed belongs to it,
// anything else to the next field.
void finish_line_end(InputFile& file) {
  int c = file.next_char();
  if (c != '\n' && c != kEnd) file.step_back();
}

// After a blank that ends a number field, or after a closing quote: the
// separator that follows, if any, belongs to this field.
void finish_after_gap(InputFile& file) {
  int c = skip_blanks(file);
  if (c == ',' || c == kEnd) return;
  if (c == '\r') {
    finish_line_end(file);
    return;
  }
  file.step_back();
}

// Tracks the line feeds of a field: a carriage return directly after one
// or more of them is dropped and ends nothing.  Callers drop bytes 0 before
// this sees them, so a byte 0 does not part a line feed from its CR.
class LineFeedRun {
 public:
  // True when `c` is such a carriage return (to be dropped).
  bool swallows(int c) {
    bool after_line_feed = after_line_feed_;
    after_line_feed_ = c == '\n';
    return c == '\r' && after_line_feed;
  }

 private:
  bool after_line_feed_ = false;
};

// A plain text as gathered, finished: leading tabs, blanks and line feeds
// go; a quote then starts a quoted piece, which is all that is kept;
// otherwise trailing blanks (not tabs) go.
Text finish_plain_text(const Text& gathered) {
  std::size_t start = gathered.find_first_not_of("\t \n");
  if (start == Text::npos) return Text();
  if (gathered[start] == '"') {
    std::size_t close = gathered.find('"', start + 1);
    std::size_t end = close == Text::npos ? gathered.size() : close;
    return gathered.substr(start + 1, end - start - 1);
  }
  std::size_t end = gathered.find_last_not_of(' ') + 1;
  return gathered.substr(start, end - start);
}

Text read_quoted_text(InputFile& file) {
  Text text;
  for (int c = file.next_char(); c != kEnd; c = file.next_char()) {
    if (c == '"') {
      finish_after_gap(file);
      break;
    }
    if (c != 0) append(text, static_cast<char>(c));
  }
  return text;
}

// Gathers a plain text from its first byte `c` to its terminator.
Text read_plain_text(InputFile& file, int c) {
  Text gathered;
  LineFeedRun line_feeds;
  for (; c != kEnd; c = file.next_char()) {
    if (c == 0) continue;
    if (line_feeds.swallows(c) || c == '\n') continue;
    if (c == ',') break;
    if (c == '\r') {
      finish_line_end(file);
      break;
    }
    append(gathered, static_cast<char>(c));
  }
  return finish_plain_text(gathered);
}

}  // namespace

float read_number_field(InputFile& file) {
  check_break();
  Text field;
  LineFeedRun line_feeds;
  for (int c = first_of_field(file); c != kEnd; c = file.next_char()) {
    if (c == 0) continue;
    if (line_feeds.swallows(c)) continue;
    if (c == ',') break;
    if (c == ' ') {
      finish_after_gap(file);
      break;
    }
    if (c == '\r') {
      finish_line_end(file);
      break;
    }
    // Line feeds are kept: the number conversion passes over them.
    append(field, static_cast<char>(c));
  }
  return store(value_of_text(field));
}

Text read_text_field(InputFile& file) {
  check_break();
  int c = first_of_field(file);
  if (c == '"') return read_quoted_text(file);
  return read_plain_text(file, c);
}

}  // namespace unitlearn
