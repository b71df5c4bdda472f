/*
 * Checks how a FileSet opens files for reading under numbers chosen by the caller and hands them
 * to the field readers. The refusal tests follow the order in which an opening is judged: first
 * the name, then the number, then the answer of the host. The others follow a number through
 * open_for_reading, input and close_file to its reuse.
 */
#include "textio/file_set.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "base/failure.h"
#include "support/expect_failure.h"
#include "support/scratch_dir.h"
#include "textio/field_reader.h"

namespace unitlearn {
namespace {

using testing::ScratchDir;

class FileSetReadingTest : public ::testing::Test {
 protected:
  // Members are destroyed in reverse order, so the file set goes before the directory that holds
  // its files.
  ScratchDir dir_;
  FileSet files_;
};

TEST_F(FileSetReadingTest, BadNamesFailBeforeAnythingElse) {
  // Two rows also have a bad number, 300 and 0, and still give the code for the name. A name of
  // 129 characters passes the name check and reaches the host, which finds no such file; 130 is
  // refused earlier.
  struct Case {
    std::string name;
    long number;
    FailureCode code;
  } cases[] = {
      {"", 1, FailureCode::kBadFileNameOrNumber},
      {"C:x", 1, FailureCode::kDeviceUnavailable},
      {"c:x", 300, FailureCode::kDeviceUnavailable},
      {"a*b", 0, FailureCode::kBadFileName},
      {"ab:c", 1, FailureCode::kBadFileName},
      {"1:x", 1, FailureCode::kBadFileName},
      {std::string(130, 'x'), 1, FailureCode::kBadFileName},
      {std::string(129, 'x'), 1, FailureCode::kFileNotFound},
  };
  for (const Case& c : cases) {
    EXPECT_FAILURE(files_.open_for_reading(c.name, c.number), c.code) << c.name;
  }
  // With "ab" in front, the colon comes third and cannot be read as the end of a one-letter device
  // name.
  for (char forbidden : std::string("*?\"+,:;<=>[]|\x01\x1F\t")) {
    std::string name = "ab";
    name += forbidden;
    EXPECT_FAILURE(files_.open_for_reading(name, 1), FailureCode::kBadFileName)
        << static_cast<int>(forbidden);
  }
}

TEST_F(FileSetReadingTest, NumberIsCheckedBeforeTheHost) {
  // The file is missing, so 52 and 55 show that the number came first.
  std::string missing = dir_.file("missing");
  EXPECT_FAILURE(files_.open_for_reading(missing, 0), FailureCode::kBadFileNameOrNumber);
  EXPECT_FAILURE(files_.open_for_reading(missing, 256), FailureCode::kBadFileNameOrNumber);
  // 255 is the highest number accepted. Once it is in use, the missing path below gives "already
  // open" instead of "not found".
  files_.open_for_reading(dir_.write("present", "1"), 255);
  EXPECT_FAILURE(files_.open_for_reading(missing, 255), FailureCode::kFileAlreadyOpen);
}

// A missing last part and a missing directory have different codes, and a plain file used as a
// directory counts as the latter.
TEST_F(FileSetReadingTest, HostRefusals) {
  dir_.write("plain", "x");
  EXPECT_FAILURE(files_.open_for_reading(dir_.file("missing"), 1), FailureCode::kFileNotFound);
  EXPECT_FAILURE(files_.open_for_reading(dir_.file("nodir/x"), 1), FailureCode::kPathNotFound);
  EXPECT_FAILURE(files_.open_for_reading(dir_.file("plain/x"), 1), FailureCode::kPathNotFound);
  EXPECT_FAILURE(files_.open_for_reading(dir_.path(), 1), FailureCode::kPathFileAccessError);
  // A refused opening leaves the number free.
  files_.open_for_reading(dir_.file("plain"), 1);
}

TEST_F(FileSetReadingTest, FileThatMayNotBeRead) {
  // Mode 0 does not stop root, so the opening would succeed and the expected failure would not
  // come.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
  std::string path = dir_.write("secret", "x");
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  EXPECT_FAILURE(files_.open_for_reading(path, 1), FailureCode::kPathFileAccessError);
}

TEST_F(FileSetReadingTest, InputNeedsANumberOpenForReading) {
  EXPECT_FAILURE(files_.input(0), FailureCode::kBadFileNameOrNumber);
  EXPECT_FAILURE(files_.input(256), FailureCode::kBadFileNameOrNumber);
  EXPECT_FAILURE(files_.input(2), FailureCode::kBadFileNameOrNumber);
  files_.open_for_writing(dir_.file("result"), 3);
  EXPECT_FAILURE(files_.input(3), FailureCode::kInputPastEnd);
  // input(3) fails while the argument is evaluated, so the reader is never entered.
  EXPECT_FAILURE(read_number_field(files_.input(3)), FailureCode::kInputPastEnd);
}

TEST_F(FileSetReadingTest, ReadsThroughTheFileNumberUntilClosed) {
  std::string path = dir_.write("prm", "data.txt,2\r\n");
  files_.open_for_reading(path, 1);
  EXPECT_EQ(read_text_field(files_.input(1)), "data.txt");
  // The same file may be open for reading under a second number.
  files_.open_for_reading(path, 2);
  EXPECT_EQ(read_text_field(files_.input(2)), "data.txt");
  // Each number keeps its own place in the file: number 2 began at the start, and number 1 now
  // goes on after its first field.
  EXPECT_EQ(read_number_field(files_.input(1)), 2.0f);
  files_.close_file(1);
  EXPECT_FAILURE(files_.input(1), FailureCode::kBadFileNameOrNumber);
  files_.close_file(1);  // closing a free number does nothing
  // The freed number opens again, from the start of the file.
  files_.open_for_reading(path, 1);
  EXPECT_EQ(read_text_field(files_.input(1)), "data.txt");
}

TEST_F(FileSetReadingTest, BackslashSeparatesDirectories) {
  ::mkdir(dir_.file("sub").c_str(), 0700);
  dir_.write("sub/f", "7");
  files_.open_for_reading(dir_.path() + "\\sub\\f", 1);
  EXPECT_EQ(read_number_field(files_.input(1)), 7.0f);
}

}  // namespace
}  // namespace unitlearn
