// The field reader, the number conversion and the parameter file reader
// on arbitrary bytes.
//
// The input's first byte is a plan, two bits a read: number field (0, 1),
// text field (2) or one character (3), repeated in turn; the rest is the
// file.  The whole rest is also converted as a number text.  Beyond what
// the sanitizers see: a number is finite (a single for a field), a text
// holds at most 32,767 characters, only the failures the reader has are
// raised, every read takes at least one byte, and the end of the file is
// final.  The whole rest is also read as a parameter file: the bytes of its
// fields, in order, are the file's.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/failure.h"
#include "textio/field_reader.h"
#include "textio/input_file.h"
#include "textio/memory_host.h"
#include "textio/number_text.h"
#include "unitlearn/unitlearn.h"

namespace {

using namespace unitlearn;

constexpr std::size_t kLongestText = 32767;

[[noreturn]] void finding(const char* what) {
  __builtin_printf("field_reader_fuzz: %s\n", what);
  std::abort();
}

// The failures a read may raise: a text grown too long (5), a number out of
// range (6), a type mark its value contradicts (13), the end of the file
// (62).
void check_code(const Failure& failure) {
  switch (failure.code) {
    case FailureCode::kIllegalCall:
    case FailureCode::kOverflow:
    case FailureCode::kTypeMismatch:
    case FailureCode::kInputPastEnd:
      return;
    default:
      finding("a failure the reader does not raise");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return 0;
  const unsigned plan = bytes[0];
  const std::string file_bytes(reinterpret_cast<const char*>(bytes) + 1, size - 1);

  try {
    if (!std::isfinite(value_of_text(file_bytes))) finding("a number text gave no finite value");
  } catch (const Failure& failure) {
    check_code(failure);
  }

  MemoryHost host;
  host.add_file("fields", file_bytes);
  std::unique_ptr<InputFile> file = InputFile::open(host, "fields");
  // Reads as the plan gives them; true when the read met the end.
  std::size_t reads = 0;
  auto read_next = [&]() -> bool {
    try {
      switch ((plan >> (2 * (reads++ % 4))) & 3) {
        case 0:
        case 1:
          if (!std::isfinite(read_number_field(*file))) finding("a number field gave no single");
          break;
        case 2:
          if (read_text_field(*file).size() > kLongestText) finding("a text over 32,767 characters");
          break;
        default:
          read_char(*file);
      }
    } catch (const Failure& failure) {
      check_code(failure);
      return failure.code == FailureCode::kInputPastEnd;
    }
    return false;
  };
  while (!read_next()) {
    // Every read that does not meet the end takes a byte at least.
    if (reads > file_bytes.size()) finding("a read that took no byte");
  }
  if (!read_next()) finding("a read after the end of the file");

  // The parameter file reader: its fields' bytes are the file's, in order.
  const ParameterReading reading = read_parameter_file(file_bytes);
  std::string sources;
  for (const ParameterField& field : reading.fields) sources += field.source;
  if (!file_bytes.starts_with(sources)) finding("fields whose bytes are not the file's");
  if (reading.failure_code == 0 && sources.size() + reading.unread_bytes != file_bytes.size()) {
    finding("bytes of the parameter file neither read nor left");
  }
  if (reading.failure_code != 0 &&
      !reading.report.starts_with(failure_text(static_cast<FailureCode>(reading.failure_code)))) {
    finding("a parameter file failure without its report");
  }
  return 0;
}
