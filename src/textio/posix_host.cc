/*
 * Paths are resolved against one directory descriptor, borrowed or opened here, while calls on a
 * handle use nothing of the object's state. If the directory could not be opened, its errno value
 * is kept, and open() and path_info() refuse from then on. Where a call takes `error`, it is set
 * only on failure, so callers must look at the return value first.
 */
#include "textio/posix_host.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "textio/host_calls.h"

namespace unitlearn {

namespace {

HostFileInfo info_of(const struct stat& status) {
  HostFileInfo info;
  info.is_directory = S_ISDIR(status.st_mode);
  info.is_regular = S_ISREG(status.st_mode);
  // Device and inode number together identify the file whichever path led to it.
  info.identity = FileIdentity{status.st_dev, status.st_ino};
  return info;
}

}  // namespace

FileHost& working_directory_host() {
  // Stateless (AT_FDCWD is resolved at each call): shared by every thread.
  static PosixHost host(AT_FDCWD);
  return host;
}

// owned_ stays false, so the destructor leaves a borrowed descriptor open.
PosixHost::PosixHost(int directory_fd) : directory_fd_(directory_fd) {}

PosixHost::PosixHost(const std::string& directory) {
  // O_DIRECTORY makes the open fail when the path names something other than a directory.
  directory_fd_ = robust_open(AT_FDCWD, directory.c_str(), O_RDONLY | O_DIRECTORY);
  if (directory_fd_ < 0) {
    open_error_ = errno;
  } else {
    owned_ = true;
  }
}

PosixHost::~PosixHost() {
  if (owned_) ::close(directory_fd_);
}

int PosixHost::open(const std::string& path, OpenMode mode, int* error) {
  if (open_error_ != 0) {
    *error = open_error_;
    return -1;
  }
  // O_EXCL makes creation fail with EEXIST if the path already exists, which OutputFile::open
  // relies on. No mode has O_TRUNC, so content survives the opening.
  int flags = mode == OpenMode::kRead          ? O_RDONLY
              : mode == OpenMode::kWrite       ? O_WRONLY
                                               : O_WRONLY | O_CREAT | O_EXCL;
  int fd = robust_open(directory_fd_, path.c_str(), flags, 0666);
  if (fd < 0) *error = errno;
  return fd;
}

long PosixHost::read(int handle, void* buffer, std::size_t size, int* error) {
  ssize_t got = robust_read(handle, buffer, size);
  if (got < 0) *error = errno;
  return static_cast<long>(got);
}

int PosixHost::write(int handle, std::string_view bytes) { return write_all(handle, bytes); }

int PosixHost::truncate(int handle, int* error) {
  int result = robust_truncate(handle);
  if (result != 0) *error = errno;
  return result;
}

// EINTR counts as success, since a retry could close a descriptor number that another thread has
// just received.
int PosixHost::close(int handle, int* error) {
  // After an interrupted close the descriptor is gone all the same.
  if (::close(handle) != 0 && errno != EINTR) {
    *error = errno;
    return -1;
  }
  return 0;
}

int PosixHost::info(int handle, HostFileInfo* info, int* error) {
  struct stat status;
  if (::fstat(handle, &status) != 0) {
    *error = errno;
    return -1;
  }
  *info = info_of(status);
  return 0;
}

// Symbolic links are followed, so a link to a directory reports a directory and a dangling link
// gives false. The reason for a false is not passed on.
bool PosixHost::path_info(const std::string& path, HostFileInfo* info) {
  if (open_error_ != 0) return false;
  struct stat status;
  if (::fstatat(directory_fd_, path.c_str(), &status, 0) != 0) return false;
  *info = info_of(status);
  return true;
}

}  // namespace unitlearn
