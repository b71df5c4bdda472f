#include "textio/host_error.h"

#include <cerrno>

namespace unitlearn {

bool directory_part_exists(FileHost& host, const std::string& host_path) {
  auto slash = host_path.find_last_of('/');
  std::string directory = slash == std::string::npos ? std::string(".")
                          : slash == 0               ? std::string("/")
                                                     : host_path.substr(0, slash);
  HostFileInfo info;
  return host.path_info(directory, &info) && info.is_directory;
}

namespace {

// The refusals that mean the same whichever way a file is opened; anything
// else is `otherwise`.
FailureCode code_for_refused_open(int error, FileHost& host, const std::string& host_path,
                                  FailureCode otherwise) {
  switch (error) {
    case ENOENT:
      return directory_part_exists(host, host_path) ? FailureCode::kFileNotFound
                                              : FailureCode::kPathNotFound;
    case ENOTDIR:
      return FailureCode::kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
      return FailureCode::kPathFileAccessError;
    case EROFS:
    case ETXTBSY:
    case EAGAIN:
      return FailureCode::kPermissionDenied;
    default:
      return otherwise;
  }
}

}  // namespace

FailureCode code_for_read_open(int error, FileHost& host, const std::string& host_path) {
  // Opening for reading has no code of its own for running out of handles:
  // every other refusal reads as a missing file.
  return code_for_refused_open(error, host, host_path, FailureCode::kFileNotFound);
}

FailureCode code_for_write_open(int error, FileHost& host, const std::string& host_path) {
  // No room for a new directory entry (ENOSPC, EDQUOT) included.
  return code_for_refused_open(error, host, host_path, FailureCode::kTooManyFiles);
}

FailureCode code_for_transfer(int error, bool is_device) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:  // the file size limit: this file cannot grow, as on a full disk
      return is_device ? FailureCode::kDeviceIOError : FailureCode::kDiskFull;
    case EROFS:
    case EAGAIN:
    case ETXTBSY:
      return FailureCode::kPermissionDenied;
    default:
      return is_device ? FailureCode::kDeviceIOError : FailureCode::kPathFileAccessError;
  }
}

}  // namespace unitlearn
