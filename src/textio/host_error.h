// How host (POSIX) refusals map onto the system's failure codes.
#ifndef UNITLEARN_TEXTIO_HOST_ERROR_H_
#define UNITLEARN_TEXTIO_HOST_ERROR_H_

#include <string>

#include "base/failure.h"
#include "textio/file_host.h"

namespace unitlearn {

// True when the directory part of `host_path` exists on `host` and is a
// directory (a name without a directory part is in the host's directory).
bool directory_part_exists(FileHost& host, const std::string& host_path);

// The code for a refused open for reading (errno `error`).
FailureCode code_for_read_open(int error, FileHost& host, const std::string& host_path);

// The code for a refused open or creation for writing.
FailureCode code_for_write_open(int error, FileHost& host, const std::string& host_path);

// The code for a refused read, write, cut or close; `is_device` is true for
// anything that is not a regular file.
FailureCode code_for_transfer(int error, bool is_device);

}  // namespace unitlearn

#endif  // UNITLEARN_TEXTIO_HOST_ERROR_H_
