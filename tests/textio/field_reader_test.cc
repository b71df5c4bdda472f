/*
 * Runs sequences of number, text and character reads over files of given bytes and checks the
 * value or failure code of each read. A table row is a Script, whose expected reads are made by
 * the small builder functions. run_script puts the bytes in a scratch file and makes the reads in
 * order on that one file, so a later read also shows where the earlier one stopped. The tables
 * move from separators and values to quoting, byte 26 and buffer ends, and a final test covers
 * break requests.
 */
#include "textio/field_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/check_point.h"
#include "base/failure.h"
#include "base/single.h"
#include "support/expect_failure.h"
#include "support/printable.h"
#include "support/scratch_input.h"
#include "textio/number_text.h"

namespace unitlearn {
namespace {

using testing::printable;
using testing::ScratchInput;

// One read of a script and what it must give.
struct Read {
  // Selects the reader that run_script calls and the member it compares: number for kNumber, text
  // for the other two.
  enum Kind { kNumber, kText, kChar } kind;
  float number = 0;
  std::string text;
  // Zero means that the read must succeed. Otherwise this is the expected code, and no value is
  // compared.
  int failure = 0;
};

Read number(float value) { return {Read::kNumber, value, "", 0}; }
Read text(std::string value) { return {Read::kText, 0, std::move(value), 0}; }
Read character(char value) { return {Read::kChar, 0, std::string(1, value), 0}; }
Read fails(Read::Kind kind, FailureCode code) { return {kind, 0, "", static_cast<int>(code)}; }
Read number_fails(FailureCode code) { return fails(Read::kNumber, code); }
Read text_fails(FailureCode code) { return fails(Read::kText, code); }
Read character_fails(FailureCode code) { return fails(Read::kChar, code); }

// A file's bytes and the reads made from it, in order.
struct Script {
  std::string bytes;
  std::vector<Read> reads;
};

void run_script(const Script& script) {
  ScratchInput file(script.bytes);
  for (std::size_t i = 0; i < script.reads.size(); ++i) {
    const Read& read = script.reads[i];
    SCOPED_TRACE("file \"" + printable(script.bytes) + "\", read " + std::to_string(i + 1));
    float got_number = 0;
    std::string got_text;
    // The read runs inside a callable so that its outcome comes back as a code, 0 for success, and
    // one loop can handle both results.
    int code = testing::failure_code_of([&] {
      switch (read.kind) {
        case Read::kNumber: got_number = read_number_field(*file); break;
        case Read::kText: got_text = read_text_field(*file); break;
        // A character becomes a string of one byte, so it shares the text comparison below.
        case Read::kChar: got_text = std::string(1, static_cast<char>(read_char(*file))); break;
      }
    });
    // A wrong outcome leaves the file position in doubt, so the rest of this script is given up.
    // The assertion returns from run_script only, and run_scripts goes on with the next script.
    ASSERT_EQ(code, read.failure);
    if (read.failure != 0) continue;
    if (read.kind == Read::kNumber) {
      EXPECT_EQ(got_number, read.number);
    } else {
      EXPECT_EQ(printable(got_text), printable(read.text));
    }
  }
}

void run_scripts(const std::vector<Script>& scripts) {
  for (const Script& script : scripts) run_script(script);
}

constexpr FailureCode kPastEnd = FailureCode::kInputPastEnd;

// A lone line feed is dropped, so "1\n2\n" is the single number 12. A comma at the very end of the
// file starts no further field, but a comma followed by CR LF does: "1,2,\r\n" gives a third
// number, 0.
TEST(FieldReaderTest, FieldsAndLineEnds) {
  run_scripts({
      {"12,  3.5\r\n-7\r\n", {number(12), number(3.5f), number(-7), number_fails(kPastEnd)}},
      {"1 2\r\n", {number(1), number(2), number_fails(kPastEnd)}},
      {"1 2\r\n", {text("1 2"), text_fails(kPastEnd)}},
      {"1\n2\n", {number(12), number_fails(kPastEnd)}},
      {"a\nb\n", {text("ab"), text_fails(kPastEnd)}},
      {"\r\n", {number(0), number_fails(kPastEnd)}},
      {"\r\n", {text(""), text_fails(kPastEnd)}},
      {"   \r\n", {number(0), number_fails(kPastEnd)}},
      {"   \r\n", {text(""), text_fails(kPastEnd)}},
      {"1,2,", {number(1), number(2), number_fails(kPastEnd)}},
      {"1,2,\r\n", {number(1), number(2), number(0), number_fails(kPastEnd)}},
      {"", {number_fails(kPastEnd), text_fails(kPastEnd)}},
      {"    ", {text_fails(kPastEnd)}},
      {"3,abc\r\n4.5\r\n", {number(3), text("abc"), number(4.5f)}},
  });
}

// The second read of a row shows how much the first one took. Blanks and one following comma go
// together, so in "1  ,,2" the second comma ends an empty field, which reads as 0. In "-  5" the
// blank ends the field after the sign, giving 0 and then 5.
TEST(FieldReaderTest, WhatANumberFieldConsumesAfterItsTerminator) {
  run_scripts({
      {"1\r2", {number(1), number(2)}},            // CR alone: next byte stepped back
      {"1\r", {number(1), number_fails(kPastEnd)}},
      {"1  ,2", {number(1), number(2)}},           // blanks then a comma: one separator
      {"1  ,,2", {number(1), number(0), number(2)}},
      {"1  \r\n2", {number(1), number(2), number_fails(kPastEnd)}},
      {"1 \r2", {number(1), number(2)}},
      {"1   ", {number(1), number_fails(kPastEnd)}},
      {"1 \n2", {number(1), number(2), number_fails(kPastEnd)}},  // the LF starts field 2
      {"-  5", {number(0), number(5)}},
      {"1 2 3", {number(1), text("2 3")}},
  });
}

// A CR right after a line feed is dropped with it, so digits on both sides join: "1\n\r2" is 12. A
// quote has no special role in a number field: the quoted 5 reads as 0, and the comma still ends
// the field.
TEST(FieldReaderTest, LineFeedsAndBytesZeroInANumberField) {
  run_scripts({
      {"1\n\r2\r\n", {number(12), number_fails(kPastEnd)}},   // LF CR is no line end
      {"1\n\n\r2", {number(12)}},
      {"1\n\r\r2", {number(1), number(2)}},   // only the first CR follows a LF
      {std::string("1\0002", 3), {number(12)}},
      {std::string("\n\000\r5", 4), {number(5)}},  // a byte 0 does not part LF and CR
      {std::string("\000", 1), {number(0), number_fails(kPastEnd)}},
      {"\t5\t,6", {number(5), number(6)}},
      {"\"5\",6", {number(0), number(6)}},
  });
}

// Conversion stops at the first character that cannot continue the number, so "1.2.3" gives 1.2. A
// % suffix demands a whole number within 16 signed bits: -32768 passes, while 32768 and 1.5 are
// type mismatches. Too large a value is an overflow, but one too small for a single becomes 0.
TEST(FieldReaderTest, NumberFieldValues) {
  run_scripts({
      {"abc", {number(0)}},
      {"12abc", {number(12)}},
      {"1.2.3", {number(1.2f)}},
      {"5%", {number(5)}},
      {"-32768%", {number(-32768)}},
      {"&HFFFF,&h10", {number(-1), number(16)}},
      {"1.5%", {number_fails(FailureCode::kTypeMismatch)}},
      {"32768%", {number_fails(FailureCode::kTypeMismatch)}},
      {"1E39", {number_fails(FailureCode::kOverflow)}},   // a double, but no single
      {"-3.5E38", {number_fails(FailureCode::kOverflow)}},
      {"1E400", {number_fails(FailureCode::kOverflow)}},  // not even a double
      {"3.4E38", {number(3.4e38f)}},
      {"1E-50", {number(0)}},
  });
}

TEST(FieldReaderTest, NumberFieldIsTheNearestSingleOfTheNearestDouble) {
  // 1 + 2^-24 + 4.6e-18: its nearest double is the midpoint between the
  // singles 1 and 1 + 2^-23, which goes to the even one.  Rounding the
  // decimal straight to a single would give the upper one.
  const char* field = "1.00000005960464478";
  // Proves that the chosen digits tell the two ways of rounding apart. If strtof also gave 1, the
  // read below would show nothing.
  ASSERT_EQ(std::strtof(field, nullptr), 1.0f + 0x1p-23f);
  run_script({field, {number(1.0f)}});
}

// Blanks are trimmed at both ends, tabs only at the start. A quote that follows a leading tab is
// removed and the text stops at the next quote, with the rest up to the comma dropped, yet a comma
// inside still ends the field. A quote after other text is kept as it is.
TEST(FieldReaderTest, PlainTextFields) {
  run_scripts({
      {"  hello world  \r\n", {text("hello world")}},
      {"\thello\t,x", {text("hello\t"), text("x")}},         // tabs at the end stay
      {"ab \t \r\n", {text("ab \t")}},
      {"\t  \"ab\"cd,x", {text("ab"), text("x")}},          // quote after a tab
      {"\t\"abc", {text("abc")}},
      {"\t\"a,b\"", {text("a"), text("b\"")}},
      {"ab\"c\",d", {text("ab\"c\""), text("d")}},
      {"a\n\rb\r\n", {text("ab"), text_fails(kPastEnd)}},
      {"a\n\r\rb", {text("a"), text("b")}},
      {std::string("a\000b,c", 5), {text("ab"), text("c")}},
      {",,", {text(""), text(""), text_fails(kPastEnd)}},
      {"\t\t\r\n", {text("")}},
      {"a\rb", {text("a"), text("b")}},
      {"\xE9t\xE9\xFF", {text("\xE9t\xE9\xFF")}},
  });
}

// An opening quote with at most blanks before it protects commas, line ends and inner blanks. The
// closing quote ends the field even without a separator, so "def" right after it is the next
// field. Without a closing quote the text runs to the end of the file.
TEST(FieldReaderTest, QuotedTextFields) {
  run_scripts({
      {"\"a, b\"  ,x\r\n", {text("a, b"), text("x")}},
      {"\"abc\"def", {text("abc"), text("def")}},
      {"  \"a\r\nb\"\r\nc", {text("a\r\nb"), text("c")}},
      {"\"abc", {text("abc"), text_fails(kPastEnd)}},
      {std::string("\"a\000b\"", 5), {text("ab")}},
      {"\"a\"\rb", {text("a"), text("b")}},
      {"\"a\"   \r\nb", {text("a"), text("b"), text_fails(kPastEnd)}},
      {"\"a\"  ", {text("a"), text_fails(kPastEnd)}},
      {"\"\",x", {text(""), text("x")}},
      {"\"  a  \"", {text("  a  ")}},
      {"\"1\",2", {text("1"), number(2)}},
  });
}

// The field in front of byte 26 is still delivered, and each read after it fails. Some literals
// are split after \x1A because a following hex digit, such as 3 or c, would become part of the
// escape.
TEST(FieldReaderTest, ByteTwentySixEndsTheFile) {
  run_scripts({
      {"hello\x1Aworld", {text("hello"), text_fails(kPastEnd), text_fails(kPastEnd)}},
      {"hello\x1Aworld", {text("hello"), character_fails(kPastEnd)}},
      {"1,2\x1A" "3", {number(1), number(2), number_fails(kPastEnd)}},
      {"\"ab\x1A" "cd\"", {text("ab"), text_fails(kPastEnd)}},
      {"12 \x1A" "3", {number(12), number_fails(kPastEnd)}},
  });
}

// Character reads deliver line ends, zero bytes and separators unchanged. In the last two rows the
// field before has already taken its comma or CR LF, so the character is the one after it.
TEST(FieldReaderTest, CharacterReads) {
  run_scripts({
      {"a\r\nb",
       {character('a'), character('\r'), character('\n'), character('b'),
        character_fails(kPastEnd)}},
      {std::string("\000, \"", 4),
       {character('\0'), character(','), character(' '), character('"')}},
      {"ab,c", {text("ab"), character('c')}},
      {"1\r\n2", {number(1), character('2')}},
  });
}

// Every field kind, placed at each offset around the end of the first
// buffer, so that fields, terminators and the stepped-back byte fall on
// both sides of it.
TEST(FieldReaderTest, FieldsAcrossTheBufferBoundary) {
  const std::string tail =
      "12345\r6 7  ,\"quoted\"  x\r\nhello world\r\n\"q\"\r\n8\n9\r\n";
  // The tail starts at offset filler + 1. With filler 505 its lone CR is byte 511 and the 6 after
  // it byte 512, so the byte stepped back over is the first of the second buffer.
  for (std::size_t filler = 495; filler <= 515; ++filler) {
    std::string prefix(filler, 'a');
    run_script({prefix + "," + tail,
                {text(prefix), number(12345), number(6), number(7), text("quoted"),
                 text("x"), text("hello world"), text("q"), number(89),
                 number_fails(kPastEnd)}});
  }
}

TEST(FieldReaderTest, LongFields) {
  std::string long_text(2000, 'x');
  // Leading line feeds are passed over; of the number only 255 bytes count.
  std::string long_number = std::string(1500, '\n') + "4.2" + std::string(600, '7');
  // The 255 bytes are "4.2" and 252 sevens; the other 348 sevens are passed over up to the comma.
  // The 700 blanks before the quote are more than a buffer holds and must still be skipped as
  // leading blanks.
  run_script({long_text + "\r\n" + long_number + "," + std::string(700, ' ') + "\"" +
                  long_text + "\"",
              {text(long_text), number(store(value_of_text("4.2" + std::string(252, '7')))), text(long_text)}});
}

TEST(FieldReaderTest, ByteTwentySixAtTheBufferBoundary) {
  // Puts byte 26 last in the first buffer, then first and second in the next one.
  for (std::size_t at : {511u, 512u, 513u}) {
    std::string bytes(at, 'a');
    bytes += "\x1A" "bcd";
    run_script({bytes, {text(std::string(at, 'a')), text_fails(kPastEnd)}});
  }
}

TEST(FieldReaderTest, EachFieldReadIsACheckPoint) {
  ScratchInput file("1,abc");
  RunEvents events;
  ActiveRunEvents active(events);
  events.request_break();
  EXPECT_THROW(read_number_field(*file), BreakRequest);
  EXPECT_EQ(read_number_field(*file), 1.0f);  // nothing was taken
  // The read just before succeeded, so the first request was used up by its throw and the text
  // reader needs a new one.
  events.request_break();
  EXPECT_THROW(read_text_field(*file), BreakRequest);
  EXPECT_EQ(read_text_field(*file), "abc");
}

}  // namespace
}  // namespace unitlearn
