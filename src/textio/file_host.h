// Where a run's files live: the host's file system seen from one directory,
// or files held in memory.  Files open through a host by their host path
// (see file_name.h); a relative path is taken from the host's directory,
// never from the process's working directory unless that is the host's.
//
// The calls follow POSIX: a refusal returns -1 and gives an errno value, so
// that one mapping (host_error.h) turns refusals into failure codes
// whatever the host.  A host is used by one run at a time.
#ifndef UNITLEARN_TEXTIO_FILE_HOST_H_
#define UNITLEARN_TEXTIO_FILE_HOST_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "textio/file_identity.h"

namespace unitlearn {

struct HostFileInfo {
  bool is_directory = false;
  bool is_regular = false;  // anything else (a device, a pipe) is a device to the run
  FileIdentity identity;
};

class FileHost {
 public:
  enum class OpenMode {
    kRead,          // an existing file, for reading
    kWrite,         // an existing file, for writing, its content kept
    kCreateWrite,   // a new file, for writing; EEXIST when there is one
  };

  virtual ~FileHost() = default;

  // A handle (0 or more), or -1 with *error set.
  virtual int open(const std::string& path, OpenMode mode, int* error) = 0;
  // Bytes read (0 at the end), or -1 with *error set.  May wait for a slow
  // source; a break ends the wait.
  virtual long read(int handle, void* buffer, std::size_t size, int* error) = 0;
  // Writes all of `bytes`: 0, or the errno value of the refusal.
  virtual int write(int handle, std::string_view bytes) = 0;
  // Cuts the file to length 0 (the position stays): 0, or -1 with *error.
  virtual int truncate(int handle, int* error) = 0;
  // 0, or -1 with *error; the handle is gone either way.
  virtual int close(int handle, int* error) = 0;
  // What the handle refers to: 0, or -1 with *error.
  virtual int info(int handle, HostFileInfo* info, int* error) = 0;
  // What `path` names; false when it names nothing.
  virtual bool path_info(const std::string& path, HostFileInfo* info) = 0;
};

// The host's file system from the process's working directory.  It holds no
// state of its own, so any thread may use it at any time.
FileHost& working_directory_host();

}  // namespace unitlearn

#endif  // UNITLEARN_TEXTIO_FILE_HOST_H_
