/*
 * Repeats host calls that a signal cut short: open and read pass a check point before each new
 * try, while write and truncate try again at once.
 */
#include "textio/host_calls.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "base/check_point.h"

namespace unitlearn {

int robust_open(int directory_fd, const char* path, int flags, mode_t mode) {
  int fd;
  while ((fd = ::openat(directory_fd, path, flags | O_CLOEXEC, mode)) < 0 && errno == EINTR) {
    check_break();
  }
  return fd;
}

ssize_t robust_read(int fd, void* buffer, std::size_t size) {
  ssize_t got;
  while ((got = ::read(fd, buffer, size)) < 0 && errno == EINTR) check_break();
  return got;
}

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return errno;
    if (put == 0) return ENOSPC;
    // A write may take only a part: if 300 of 512 bytes go out, the next turn offers the other
    // 212.
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return 0;
}

int robust_truncate(int fd) {
  int result;
  do {
    result = ::ftruncate(fd, 0);
  } while (result != 0 && errno == EINTR);
  return result;
}

}  // namespace unitlearn
