// The host's file system seen from one directory.
#ifndef UNITLEARN_TEXTIO_POSIX_HOST_H_
#define UNITLEARN_TEXTIO_POSIX_HOST_H_

#include <string>

#include "textio/file_host.h"

namespace unitlearn {

class PosixHost : public FileHost {
 public:
  // Relative paths are taken from the directory open as `directory_fd`
  // (AT_FDCWD: the working directory at the time of each call).  The
  // descriptor is not owned and must stay open while the host is used.
  explicit PosixHost(int directory_fd);

  // Opens `directory` (itself relative to the working directory unless
  // absolute) and owns the descriptor.  A directory that cannot be opened
  // leaves the host unusable: every open is then refused with the errno
  // value of that refusal (see open_error()).
  explicit PosixHost(const std::string& directory);
  ~PosixHost() override;
  PosixHost(const PosixHost&) = delete;
  PosixHost& operator=(const PosixHost&) = delete;

  // The errno value of the directory's own opening; 0 when it opened.
  int open_error() const { return open_error_; }

  int open(const std::string& path, OpenMode mode, int* error) override;
  long read(int handle, void* buffer, std::size_t size, int* error) override;
  int write(int handle, std::string_view bytes) override;
  int truncate(int handle, int* error) override;
  int close(int handle, int* error) override;
  int info(int handle, HostFileInfo* info, int* error) override;
  bool path_info(const std::string& path, HostFileInfo* info) override;

 private:
  int directory_fd_;
  bool owned_ = false;
  int open_error_ = 0;
};

}  // namespace unitlearn

#endif  // UNITLEARN_TEXTIO_POSIX_HOST_H_
