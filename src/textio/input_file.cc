#include "textio/input_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/check_point.h"
#include "base/failure.h"
#include "textio/host_error.h"

namespace unitlearn {

std::unique_ptr<InputFile> InputFile::open(const std::string& host_path) {
  int fd;
  do {
    fd = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) raise_failure(code_for_read_open(errno, host_path));
  struct stat info;
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    // A directory opens on this host but is no file to read.
    ::close(fd);
    raise_failure(FailureCode::kPathFileAccessError);
  }
  return std::unique_ptr<InputFile>(
      new InputFile(fd, !S_ISREG(info.st_mode), FileIdentity{info.st_dev, info.st_ino}));
}

InputFile::InputFile(int fd, bool is_device, FileIdentity identity)
    : fd_(fd), is_device_(is_device), identity_(identity) {}

InputFile::~InputFile() { close(); }

void InputFile::close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  at_end_ = true;
  position_ = filled_ = 0;
}

int InputFile::refill_and_next() {
  if (at_end_) return kEndOfFile;
  ssize_t got;
  while ((got = ::read(fd_, buffer_, kBufferSize)) < 0 && errno == EINTR) {
    // A slow source (a pipe, a device) may keep the read waiting: a break or
    // a screen refresh that interrupts it takes effect here.
    check_break();
  }
  if (got < 0) {
    int error = errno;
    close();
    raise_failure(code_for_transfer(error, is_device_));
  }
  if (got == 0) {
    at_end_ = true;
    position_ = filled_ = 0;
    return kEndOfFile;
  }
  filled_ = static_cast<std::size_t>(got);
  position_ = 0;
  return next_char();
}

}  // namespace unitlearn
