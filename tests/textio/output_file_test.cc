// Files opened for writing: coming into being, filling, writing out,
// closing, and the codes of refused openings and writes.
#include "textio/output_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "base/failure.h"
#include "support/expect_failure.h"
#include "support/scratch_dir.h"
#include "textio/file_set.h"
#include "textio/host_error.h"
#include "textio/writer.h"

namespace unitlearn {
namespace {

namespace fs = std::filesystem;

// The file number most tests open for writing; tests that need a second file use 2 or 4 beside it.
constexpr long kResult = 3;

// Opens the file afresh, so it sees what has been written out to the host and not what still waits
// in a buffer. A missing file reads as an empty string, so tests that care about existence ask for
// it separately.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// The stream is a temporary: it is flushed and closed at the end of the statement, before any test
// opens the file again. Earlier content is replaced.
void write_file(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// `count` distinct bytes, so that a misplaced block shows.
std::string pattern(std::size_t count) {
  std::string bytes;
  // The sequence repeats after 69 bytes, from 23 letters under three shifts. As 512 is not a
  // multiple of 69, a buffer written twice or in the wrong place does not match.
  for (std::size_t i = 0; i < count; ++i) bytes += static_cast<char>('A' + i % 23 + (i / 23) % 3);
  return bytes;
}

// Runs `body` in a child process and gives its exit status (the failure
// code it reports, or 0).  For what must not touch the test process:
// resource limits, signal dispositions, the user id.
int in_child(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    // 100 and 101 lie beside the statuses the bodies return for their own trouble (97 to 99), so a
    // test can tell a broken setup from a failure code.
    int status = 100;
    try {
      status = body();
    } catch (const Failure& failure) {
      status = static_cast<int>(failure.code);
    } catch (...) {
      status = 101;
    }
    // Leaves without running destructors or exit handlers and without flushing stdio buffers
    // copied from the parent, so the child cannot disturb the test's objects or repeat its output.
    std::_Exit(status);
  }
  int status = 0;
  // -1 stands for a failed fork or wait and for a child ended by a signal; no exit status can
  // equal it, since those run from 0 to 255.
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// GoogleTest builds a new fixture for each test, so no open number carries over. The set of files
// is declared after the directory and is therefore destroyed before it.
class OutputFileTest : public ::testing::Test {
 protected:
  fs::path path(const std::string& leaf) const { return dir_.file(leaf); }
  Text name(const std::string& leaf) const { return dir_.file(leaf); }

  testing::ScratchDir dir_;
  FileSet files_;
};

TEST_F(OutputFileTest, ExistingFileClosedWithoutWritingIsEmptied) {
  write_file(path("resp98.tmp"), "old content\r\n");
  files_.open_for_writing(name("resp98.tmp"), kResult);
  // Opening leaves the old bytes in place; with nothing written, it is the closing that empties
  // the file.
  EXPECT_EQ(read_file(path("resp98.tmp")), "old content\r\n");
  files_.close_file(kResult);
  EXPECT_TRUE(fs::exists(path("resp98.tmp")));
  EXPECT_EQ(fs::file_size(path("resp98.tmp")), 0u);
}

// Unlike an existing file, whose content is left alone until later, a missing one is created at
// the opening itself, before any write.
TEST_F(OutputFileTest, MissingFileExistsEmptyFromTheOpening) {
  files_.open_for_writing(name("new.tmp"), kResult);
  ASSERT_TRUE(fs::exists(path("new.tmp")));
  EXPECT_EQ(fs::file_size(path("new.tmp")), 0u);
  write_text(files_.output(kResult), "x", true);
  files_.close_file(kResult);
  EXPECT_EQ(read_file(path("new.tmp")), "x\r\n");
}

TEST_F(OutputFileTest, OldContentStaysUntilTheFirstWriteOut) {
  const std::string old_content(2000, 'o');
  const std::string bytes = pattern(1100);
  write_file(path("resp98.tmp"), old_content);
  files_.open_for_writing(name("resp98.tmp"), kResult);
  OutputFile& file = files_.output(kResult);

  file.put(bytes.substr(0, 512));  // the buffer is full, not yet written out
  EXPECT_EQ(read_file(path("resp98.tmp")), old_content);
  file.put(bytes.substr(512, 1));  // this byte finds it full
  EXPECT_EQ(read_file(path("resp98.tmp")), bytes.substr(0, 512));
  // One byte waits in the buffer. Of the 587 that follow, 511 fill it and the next forces the
  // second write-out, giving 1024 in the file. The last 76 stay behind until closing.
  file.put(bytes.substr(513));
  EXPECT_EQ(read_file(path("resp98.tmp")), bytes.substr(0, 1024));
  files_.close_file(kResult);
  EXPECT_EQ(read_file(path("resp98.tmp")), bytes);
}

TEST_F(OutputFileTest, SixHundredBytesThenAFailureEnding) {
  const std::string bytes = pattern(600);
  files_.open_for_writing(name("resp98.tmp"), kResult);
  write_text(files_.output(kResult), bytes, false);
  // The 513th byte forced out the first 512; the other 88 are still in the buffer and reach the
  // file through close_all_files.
  EXPECT_EQ(read_file(path("resp98.tmp")), bytes.substr(0, 512));
  int failures = 0;
  // The callback receives failures met while closing, so a count of 0 means that the last
  // write-out succeeded.
  files_.close_all_files([&](const Failure&) { ++failures; });
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(read_file(path("resp98.tmp")), bytes);
  // Closing all files also frees the number, which now fails like one that was not opened.
  EXPECT_FAILURE(files_.output(kResult), FailureCode::kBadFileNameOrNumber);
}

// Pieces of any length, put whole: what a reader of the growing file sees
// after each piece is every full buffer but one that no byte has followed.
TEST_F(OutputFileTest, PiecesAcrossBufferBoundaries) {
  // After n bytes in total, n above 0, the file holds 512 * ((n - 1) / 512) bytes in whole
  // division: 512 gives 0, 513 gives 512, 1536 gives 1024 and 1537 gives 1536. Empty pieces change
  // nothing, even when the buffer is full.
  struct Case {
    std::vector<std::size_t> pieces;
    std::vector<std::size_t> seen;  // file length after each piece
  } cases[] = {
      {{511, 1}, {0, 0}},
      {{511, 2}, {0, 512}},
      {{300, 1000}, {0, 1024}},
      {{512, 512, 1}, {0, 512, 1024}},
      {{1536}, {1024}},
      {{1537}, {1536}},
      {{0, 512, 0, 1}, {0, 0, 0, 512}},
  };
  for (const Case& c : cases) {
    std::size_t total = 0;
    for (std::size_t piece : c.pieces) total += piece;
    const std::string bytes = pattern(total);
    fs::remove(path("resp98.tmp"));  // no old content to stand in for
    files_.open_for_writing(name("resp98.tmp"), kResult);
    OutputFile& file = files_.output(kResult);
    std::size_t done = 0;
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
      // Passes a view into the whole pattern, so the pieces joined together must give the same
      // bytes again.
      file.put(std::string_view(bytes).substr(done, c.pieces[i]));
      done += c.pieces[i];
      EXPECT_EQ(read_file(path("resp98.tmp")), bytes.substr(0, c.seen[i]))
          << "piece " << i << " of case " << &c - cases;
    }
    files_.close_file(kResult);
    EXPECT_EQ(read_file(path("resp98.tmp")), bytes) << "case " << &c - cases;
  }
}

TEST_F(OutputFileTest, WrittenNumbersAndTexts) {
  // A number is written with a place for its sign before it and a blank after it, and the flag
  // adds CR LF. Texts go out byte for byte, with no quoting and no special treatment of \x1a or of
  // bytes above 127.
  struct Case {
    std::function<void(OutputFile&)> write;
    std::string bytes;
  } cases[] = {
      {[](OutputFile& f) { write_number(f, 2.5f, true); }, " 2.5 \r\n"},
      {[](OutputFile& f) { write_number(f, -1.0f, true); }, "-1 \r\n"},
      {[](OutputFile& f) { write_number(f, 0.0f, true); }, " 0 \r\n"},
      {[](OutputFile& f) { write_number(f, -0.0f, true); }, " 0 \r\n"},
      {[](OutputFile& f) { write_number(f, 12345678.0f, false); }, " 1.234568E+07 "},
      {[](OutputFile& f) { write_text(f, "", true); }, "\r\n"},
      {[](OutputFile& f) { write_text(f, "", false); }, ""},
      {[](OutputFile& f) { write_text(f, "ba/bi/", true); }, "ba/bi/\r\n"},
      {[](OutputFile& f) { write_text(f, " \"q\",\x1a\xe9", false); }, " \"q\",\x1a\xe9"},
      {[](OutputFile& f) {
         // The blank after .5 and the empty sign place of 3 meet, which gives two blanks between
         // the numbers.
         write_text(f, "curves", true);
         write_number(f, 0.5f, false);
         write_number(f, 3.0f, true);
       },
       "curves\r\n .5  3 \r\n"},
  };
  for (const Case& c : cases) {
    // The same file serves all the cases, so bytes left over from the case before would show,
    // above all for the empty text without a line end, which must leave an empty file.
    files_.open_for_writing(name("resp98.tmp"), kResult);
    c.write(files_.output(kResult));
    files_.close_file(kResult);
    EXPECT_EQ(read_file(path("resp98.tmp")), c.bytes);
  }
}

TEST_F(OutputFileTest, RefusedOpeningsForWriting) {
  fs::create_directory(path("sub"));
  // A plain file used as a directory, in "plain/x", must give the same code as a directory that
  // does not exist.
  write_file(path("plain"), "");
  struct Case {
    Text name;
    long number;
    FailureCode code;
  } cases[] = {
      {"", kResult, FailureCode::kBadFileNameOrNumber},
      {"", 0, FailureCode::kBadFileNameOrNumber},
      {"C:x", kResult, FailureCode::kDeviceUnavailable},
      {"c:\\resp98.tmp", kResult, FailureCode::kDeviceUnavailable},
      {name("a*b"), kResult, FailureCode::kBadFileName},
      {name("a?b"), kResult, FailureCode::kBadFileName},
      {name("a;b"), 0, FailureCode::kBadFileName},  // the name is tested first
      {name("a|b"), kResult, FailureCode::kBadFileName},
      {name("x"), 0, FailureCode::kBadFileNameOrNumber},
      {name("x"), 256, FailureCode::kBadFileNameOrNumber},
      {name("x"), -1, FailureCode::kBadFileNameOrNumber},
      {name("missing/x"), kResult, FailureCode::kPathNotFound},
      {name("plain/x"), kResult, FailureCode::kPathNotFound},
      {name("sub"), kResult, FailureCode::kPathFileAccessError},
  };
  // Nearly all rows use the same number, so a refused opening must leave it free; otherwise the
  // next row would report a file already open.
  for (const Case& c : cases) {
    EXPECT_FAILURE(files_.open_for_writing(c.name, c.number), c.code)
        << "\"" << c.name << "\" as " << c.number;
  }
  // Name "x" was good and its number was not, so the number has to be tested before the file is
  // created.
  EXPECT_FALSE(fs::exists(path("x")));
  EXPECT_FALSE(fs::exists(path("a*b")));
}

TEST_F(OutputFileTest, NumberOrFileAlreadyOpen) {
  // Needed for "sub/../resp98.tmp": the host can resolve that path when sub exists.
  fs::create_directory(path("sub"));
  files_.open_for_writing(name("resp98.tmp"), kResult);
  write_file(path("data.txt"), "ba/bi//");
  files_.open_for_reading(name("data.txt"), 2);

  EXPECT_FAILURE(files_.open_for_writing(name("other"), kResult), FailureCode::kFileAlreadyOpen);
  // Number 2 is open for reading, and that blocks it for writing just as well.
  EXPECT_FAILURE(files_.open_for_writing(name("other"), 2), FailureCode::kFileAlreadyOpen);
  // The same file under another number, whatever the name it is reached by.
  EXPECT_FAILURE(files_.open_for_writing(name("resp98.tmp"), 4), FailureCode::kFileAlreadyOpen);
  EXPECT_FAILURE(files_.open_for_writing(name("sub/../resp98.tmp"), 4),
                 FailureCode::kFileAlreadyOpen);
  EXPECT_FAILURE(files_.open_for_writing(name("data.txt"), 4), FailureCode::kFileAlreadyOpen);
  // A refusal must come before the host is touched: "other" was not created, and data.txt, still
  // open for reading, was not emptied.
  EXPECT_FALSE(fs::exists(path("other")));
  EXPECT_EQ(read_file(path("data.txt")), "ba/bi//");

  files_.close_file(2);
  files_.open_for_writing(name("data.txt"), 4);  // free again once closed
  // Closing without a write empties the file, which shows that the second opening of data.txt took
  // effect.
  files_.close_file(4);
  EXPECT_EQ(read_file(path("data.txt")), "");
}

TEST_F(OutputFileTest, WritingNeedsANumberOpenForWriting) {
  write_file(path("data.txt"), "ba/bi//");
  files_.open_for_reading(name("data.txt"), 2);
  // A number open for reading has a code of its own, apart from numbers that are not open or out
  // of range.
  EXPECT_FAILURE(files_.output(2), FailureCode::kBadFileMode);
  EXPECT_FAILURE(files_.output(kResult), FailureCode::kBadFileNameOrNumber);
  EXPECT_FAILURE(files_.output(0), FailureCode::kBadFileNameOrNumber);
  EXPECT_FAILURE(files_.output(256), FailureCode::kBadFileNameOrNumber);
  files_.close_file(kResult);  // not open: ignored
  files_.close_file(300);
}

TEST_F(OutputFileTest, ReadOnlyFileIsRefused) {
  write_file(path("locked.tmp"), "keep");
  fs::permissions(path("locked.tmp"), fs::perms::owner_read | fs::perms::group_read |
                                          fs::perms::others_read);
  // Builds its own FileSet, so the same steps can run here or in a child process without touching
  // the fixture's set.
  auto open_it = [this] {
    FileSet files;
    files.open_for_writing(name("locked.tmp"), kResult);
    return 0;
  };
  // Permission bits do not hold back root, so under root a direct attempt would succeed and prove
  // nothing.
  if (::geteuid() != 0) {
    EXPECT_FAILURE(open_it(), FailureCode::kPathFileAccessError);
  } else {
    // Root may write anything: try as an unprivileged user instead.
    fs::permissions(dir_.path(), fs::perms::all, fs::perm_options::add);
    const int code = in_child([&] {
      // The group goes first: once the user id is given up, the process may no longer change its
      // group. The change cannot be taken back either, hence the child.
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 99;
      return open_it();
    });
    if (code == 99) GTEST_SKIP() << "no unprivileged user to test with";
    EXPECT_EQ(code, static_cast<int>(FailureCode::kPathFileAccessError));
  }
  EXPECT_EQ(read_file(path("locked.tmp")), "keep");
}

TEST_F(OutputFileTest, FailingWriteOutToADevice) {
  // Each write to /dev/full fails with ENOSPC, which must be reported as a device error and not as
  // a full disk.
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  // At a write-out from a full buffer, and at closing.
  for (std::size_t count : {513u, 10u}) {
    // With 513 bytes the failure comes inside write_text, when the last byte finds the buffer
    // full. With 10 it comes in close_file, so both calls sit in one lambda.
    FileSet files;
    files.open_for_writing("/dev/full", kResult);
    auto fill_and_close = [&] {
      write_text(files.output(kResult), pattern(count), false);
      files.close_file(kResult);
    };
    EXPECT_FAILURE(fill_and_close(), FailureCode::kDeviceIOError) << count;
    // Dropped at once: closing again does nothing.
    files.close_all_files([](const Failure& failure) {
      ADD_FAILURE() << "second report " << static_cast<int>(failure.code);
    });
  }
}

// The write-outs that fit into a file size limit succeed; the first one
// beyond it is a full disk.
struct DiskFullCase {
  rlim_t limit;
  // The bytes handed to one write_text call, more than the limit in each case.
  std::size_t written;
  std::size_t kept;  // the bytes stored before the failing write
};

TEST_F(OutputFileTest, DiskFullKeepsWhatWasWrittenOutAndDropsTheFile) {
  // With a limit of 1024, two write-outs fit and the remaining 76 bytes fail at closing. With 700,
  // the second block of 512 gets 188 bytes in before the limit stops it, and these stay in the
  // file.
  const DiskFullCase cases[] = {
      {512, 600, 512},    // fails at closing
      {512, 1100, 512},   // fails at the second write-out
      {1024, 1100, 1024}, // fails at closing, after two write-outs
      {700, 1100, 700},   // the host stores part of the second write-out
      {0, 10, 0},
  };
  for (const DiskFullCase& c : cases) {
    const fs::path file = path("resp98.tmp");
    // Old content for the failing write to displace: in the row with limit 0 no new byte is
    // stored, yet "old" must be gone.
    write_file(file, "old");
    const std::string bytes = pattern(c.written);
    const int code = in_child([&] {
      ::signal(SIGXFSZ, SIG_IGN);
      // Writing past this limit raises SIGXFSZ, which would end the process by default; with the
      // signal ignored, the write fails with EFBIG instead. Lowering the hard limit as well cannot
      // be undone without privilege, so it is done in the child.
      const struct rlimit limit = {c.limit, c.limit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 98;
      FileSet files;
      files.open_for_writing(file.string(), kResult);
      int raised = 0;
      // Caught here and not left to in_child, so that the checks on the state after the failure
      // can still run.
      try {
        write_text(files.output(kResult), bytes, false);
        files.close_file(kResult);
      } catch (const Failure& failure) {
        raised = static_cast<int>(failure.code);
      }
      // The file is closed already: nothing more reaches it, and the
      // number is free again.
      int second = 0;
      files.close_all_files([&](const Failure&) { ++second; });
      if (second != 0) return 97;
      // Works even under a limit of 0, because a new file closed without writing stores no bytes.
      files.open_for_writing(path("other").string(), kResult);
      files.close_file(kResult);
      // Stays 0 if nothing was raised, which then fails the comparison with kDiskFull in the
      // parent.
      return raised;
    });
    EXPECT_EQ(code, static_cast<int>(FailureCode::kDiskFull)) << "limit " << c.limit;
    EXPECT_EQ(read_file(file), bytes.substr(0, c.kept)) << "limit " << c.limit;
  }
}

TEST(HostErrorTest, WriteFailureCodes) {
  // The same host error can mean different things: ENOSPC is a full disk for a file but an I/O
  // error for a device. EFBIG, the result of a file size limit, counts as a full disk too.
  struct Case {
    int error;
    bool is_device;
    FailureCode code;
  } cases[] = {
      {ENOSPC, false, FailureCode::kDiskFull},
      {EDQUOT, false, FailureCode::kDiskFull},
      {EFBIG, false, FailureCode::kDiskFull},
      {ENOSPC, true, FailureCode::kDeviceIOError},
      {EFBIG, true, FailureCode::kDeviceIOError},
      {EIO, false, FailureCode::kPathFileAccessError},
      {EIO, true, FailureCode::kDeviceIOError},
      {EBADF, false, FailureCode::kPathFileAccessError},
      {EAGAIN, false, FailureCode::kPermissionDenied},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(code_for_transfer(c.error, c.is_device), c.code)
        << c.error << (c.is_device ? " device" : " file");
  }
}

TEST(HostErrorTest, CreationWithoutRoomForADirectoryEntry) {
  // At an opening, ENOSPC and EDQUOT share a code with running out of file descriptors, whereas
  // during a transfer to a file they mean a full disk.
  for (int error : {ENOSPC, EDQUOT, EMFILE, ENFILE}) {
    EXPECT_EQ(code_for_write_open(error, working_directory_host(), "/tmp/resp98.tmp"), FailureCode::kTooManyFiles) << error;
  }
}

}  // namespace
}  // namespace unitlearn
