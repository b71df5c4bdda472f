#include "textio/output_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/failure.h"
#include "textio/host_error.h"

namespace unitlearn {

namespace {

int open_retrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

std::unique_ptr<OutputFile> OutputFile::open(const std::string& host_path) {
  const char* path = host_path.c_str();
  int fd = open_retrying(path, O_WRONLY);
  if (fd < 0 && errno == ENOENT && directory_part_exists(host_path)) {
    // Missing: made at once, so the file exists (empty) from the opening on.
    fd = open_retrying(path, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0 && errno == EEXIST) fd = open_retrying(path, O_WRONLY);
  }
  if (fd < 0) raise_failure(code_for_write_open(errno, host_path));
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    int error = errno;
    ::close(fd);
    raise_failure(code_for_write_open(error, host_path));
  }
  return std::unique_ptr<OutputFile>(
      new OutputFile(fd, !S_ISREG(info.st_mode), FileIdentity{info.st_dev, info.st_ino}));
}

OutputFile::OutputFile(int fd, bool is_device, FileIdentity identity)
    : fd_(fd), is_device_(is_device), identity_(identity) {}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
}

void OutputFile::fail(int error) {
  ::close(fd_);
  fd_ = -1;
  filled_ = 0;
  raise_failure(code_for_transfer(error, is_device_));
}

void OutputFile::write_out() {
  if (pending_empty_) {
    pending_empty_ = false;
    // Only a regular file has a length to cut.
    if (!is_device_) {
      int result;
      while ((result = ::ftruncate(fd_, 0)) != 0 && errno == EINTR) {
      }
      if (result != 0) fail(errno);
    }
  }
  std::size_t done = 0;
  while (done < filled_) {
    ssize_t put = ::write(fd_, buffer_ + done, filled_ - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) fail(errno);
    if (put == 0) fail(ENOSPC);
    done += static_cast<std::size_t>(put);
  }
  filled_ = 0;
}

void OutputFile::put_across_write_outs(std::string_view bytes) {
  const char* next = bytes.data();
  std::size_t left = bytes.size();
  // Fill the buffer and write it out while more bytes follow than fit.
  while (left > kBufferSize - filled_) {
    const std::size_t room = kBufferSize - filled_;
    std::memcpy(buffer_ + filled_, next, room);
    filled_ = kBufferSize;
    next += room;
    left -= room;
    write_out();
  }
  std::memcpy(buffer_ + filled_, next, left);
  filled_ += left;
}

void OutputFile::close() {
  if (fd_ < 0) return;
  write_out();
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) {
    raise_failure(code_for_transfer(errno, is_device_));
  }
}

}  // namespace unitlearn
