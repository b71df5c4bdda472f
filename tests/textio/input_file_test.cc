/*
 * Checks which bytes an InputFile delivers around buffer ends, at byte 26 and at the end of the
 * data, and which codes refused openings give. Most tests put known bytes into a scratch file and
 * compare what next_char returns with the byte at the same position. step_back and skip_buffered
 * move that same position, so they are mixed with next_char to show that no byte is lost or
 * repeated. The last test passes errno values straight to code_for_read_open, without having to
 * cause each error.
 */
#include "textio/input_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <algorithm>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "support/expect_failure.h"
#include "support/scratch_input.h"
#include "textio/host_error.h"

namespace unitlearn {
namespace {

using testing::ScratchDir;
using testing::ScratchInput;

constexpr int kEnd = InputFile::kEndOfFile;

// Every byte value but 26, over several buffers.
std::string pattern(std::size_t size) {
  std::string bytes;
  for (std::size_t i = 0; i < size; ++i) {
    // The period of 251 does not divide the buffer size: byte 512 has value 512 % 251 = 10 where
    // byte 0 has 0, so a lost or repeated buffer shows up. Byte 26 is replaced because it would
    // end the file early.
    unsigned char c = static_cast<unsigned char>(i % 251);
    bytes += static_cast<char>(c == 26 ? 250 : c);
  }
  return bytes;
}

TEST(InputFileTest, DeliversEveryByteThroughTheBufferThenEndsForGood) {
  // Three full buffers and a last one of only 7 bytes.
  std::string bytes = pattern(3 * InputFile::kBufferSize + 7);
  ScratchInput file(bytes);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // next_char returns an int from 0 to 255 for a byte, while a plain char may be negative from
    // 128 up, hence the cast.
    ASSERT_EQ(file->next_char(), static_cast<unsigned char>(bytes[i])) << i;
  }
  EXPECT_EQ(file->next_char(), kEnd);
  EXPECT_EQ(file->next_char(), kEnd);
}

TEST(InputFileTest, EmptyFileIsAtEndAtOnce) {
  ScratchInput file("");
  EXPECT_EQ(file->next_char(), kEnd);
  EXPECT_EQ(file->next_char(), kEnd);
}

TEST(InputFileTest, ByteTwentySixIsNeverDeliveredNorAnythingAfterIt) {
  // Places byte 26 at the very start and on both sides of the first two buffer ends.
  for (std::size_t at : {0u, 1u, 511u, 512u, 513u, 1023u, 1024u}) {
    std::string bytes = pattern(at) + "\x1A" + "after";
    ScratchInput file(bytes);
    for (std::size_t i = 0; i < at; ++i) {
      ASSERT_EQ(file->next_char(), static_cast<unsigned char>(bytes[i]));
    }
    EXPECT_EQ(file->next_char(), kEnd) << at;
    EXPECT_EQ(file->next_char(), kEnd) << at;
  }
}

TEST(InputFileTest, StepBackRedeliversTheByteJustTaken) {
  std::string bytes = pattern(2 * InputFile::kBufferSize);
  // Around the end of the first buffer: its last byte and the first of the
  // next one, which the step back must not lose.
  for (std::size_t taken : {1u, 2u, 511u, 512u, 513u, 1024u}) {
    ScratchInput file(bytes);
    for (std::size_t i = 0; i + 1 < taken; ++i) file->next_char();
    int last = file->next_char();
    ASSERT_EQ(last, static_cast<unsigned char>(bytes[taken - 1]));
    file->step_back();
    EXPECT_EQ(file->next_char(), last) << taken;
    // With 1024 taken the file is used up, so there is no following byte to compare.
    if (taken < bytes.size()) {
      EXPECT_EQ(file->next_char(), static_cast<unsigned char>(bytes[taken])) << taken;
    }
  }
}

// The bytes held ahead are those next_char() gives next, and taking some at
// once is taking them one by one: through buffer ends, up to a byte 26.
TEST(InputFileTest, BufferedBytesAreTheNextOnesAndSkipTakesThem) {
  const std::string bytes = pattern(2 * InputFile::kBufferSize + 100) + "\x1A" + "after";
  ScratchInput file(bytes);
  std::size_t at = 0;
  // The 6 bytes left out are byte 26 and "after", so the loop ends when at reaches byte 26.
  for (std::size_t round = 0; at < bytes.size() - 6; ++round) {
    const std::string_view ahead = file->buffered();
    ASSERT_EQ(ahead, std::string_view(bytes).substr(at, ahead.size())) << at;
    // skip_buffered must not be used with nothing held or across byte 26, so those cases go to
    // next_char. Every third round does too, to mix the two ways of taking bytes.
    if (ahead.empty() || ahead[0] == '\x1A' || round % 3 == 0) {
      // One byte the usual way (which reads the next buffer when none is held).
      const int c = file->next_char();
      if (c == kEnd) break;
      ASSERT_EQ(c, static_cast<unsigned char>(bytes[at])) << at;
      ++at;
    } else {
      // Round 40 asks for 1 + 40 % 37 = 4 bytes. find gives npos, the largest size, when no byte
      // 26 is held, so min then ignores it. The count is at least 1, because ahead is neither
      // empty nor starts with byte 26.
      const std::size_t count =
          std::min({std::size_t{1} + round % 37, ahead.find('\x1A'), ahead.size()});
      file->skip_buffered(count);
      at += count;
    }
    EXPECT_EQ(file->offset(), at);
  }
  // The loop can also leave early at an end of file; this shows that it did not.
  EXPECT_EQ(at, bytes.size() - 6);
  EXPECT_EQ(file->next_char(), kEnd);
}

TEST(InputFileTest, StepBackAfterEndOfFileKeepsTheEnd) {
  // One end comes from byte 26 and the other from the data running out. In both, step_back must
  // not bring back the b.
  for (const char* bytes : {"ab\x1A" "cd", "ab"}) {
    ScratchInput file(bytes);
    file->next_char();
    file->next_char();
    EXPECT_EQ(file->next_char(), kEnd);
    file->step_back();
    EXPECT_EQ(file->next_char(), kEnd) << bytes;
  }
}

TEST(InputFileTest, ClosedFileMeetsEndOfFile) {
  ScratchInput file("abc");
  EXPECT_EQ(file->next_char(), 'a');
  // Two bytes are still unread at this point, and closing must keep them from being delivered.
  file->close();
  EXPECT_EQ(file->next_char(), kEnd);
}

TEST(InputFileTest, OpeningARefusedPathFails) {
  ScratchDir dir;
  EXPECT_FAILURE(InputFile::open(dir.file("missing")), FailureCode::kFileNotFound);
  EXPECT_FAILURE(InputFile::open(dir.file("nodir/x")), FailureCode::kPathNotFound);
  EXPECT_FAILURE(InputFile::open(dir.path()), FailureCode::kPathFileAccessError);
  std::string plain = dir.write("plain", "x");
  EXPECT_FAILURE(InputFile::open(plain + "/x"), FailureCode::kPathNotFound);
}

// ENOENT alone does not say what is missing, so the path decides: x lies in a directory that
// exists, giving "file not found", while nodir does not exist, giving "path not found".
TEST(HostErrorTest, RefusedOpenForReading) {
  ScratchDir dir;
  std::string in_dir = dir.file("x");
  std::string in_missing_dir = dir.file("nodir/x");
  struct Case {
    int error;
    const std::string& path;
    FailureCode code;
  } cases[] = {
      {ENOENT, in_dir, FailureCode::kFileNotFound},
      {ENOENT, in_missing_dir, FailureCode::kPathNotFound},
      {ENOTDIR, in_dir, FailureCode::kPathNotFound},
      {EACCES, in_dir, FailureCode::kPathFileAccessError},
      {EPERM, in_dir, FailureCode::kPathFileAccessError},
      {EISDIR, in_dir, FailureCode::kPathFileAccessError},
      {ETXTBSY, in_dir, FailureCode::kPermissionDenied},
      {EAGAIN, in_dir, FailureCode::kPermissionDenied},
      // Any other refusal is reported as a missing file.
      {EMFILE, in_dir, FailureCode::kFileNotFound},
      {ENFILE, in_dir, FailureCode::kFileNotFound},
      {ELOOP, in_dir, FailureCode::kFileNotFound},
      {ENAMETOOLONG, in_dir, FailureCode::kFileNotFound},
      {EIO, in_dir, FailureCode::kFileNotFound},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<int>(code_for_read_open(c.error, working_directory_host(), c.path)),
              static_cast<int>(c.code))
        << "errno " << c.error << " " << c.path;
  }
}

}  // namespace
}  // namespace unitlearn
