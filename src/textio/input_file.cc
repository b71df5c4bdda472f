#include "textio/input_file.h"

#include <cerrno>

#include "base/failure.h"
#include "textio/host_error.h"

namespace unitlearn {

std::unique_ptr<InputFile> InputFile::open(FileHost& host, const std::string& host_path) {
  int error = 0;
  int handle = host.open(host_path, FileHost::OpenMode::kRead, &error);
  if (handle < 0) raise_failure(code_for_read_open(error, host, host_path));
  HostFileInfo info;
  if (host.info(handle, &info, &error) != 0 || info.is_directory) {
    // A directory opens on this host but is no file to read.
    host.close(handle, &error);
    raise_failure(FailureCode::kPathFileAccessError);
  }
  return std::unique_ptr<InputFile>(new InputFile(host, handle, !info.is_regular, info.identity));
}

std::unique_ptr<InputFile> InputFile::open(const std::string& host_path) {
  return open(working_directory_host(), host_path);
}

InputFile::InputFile(FileHost& host, int handle, bool is_device, FileIdentity identity)
    : host_(host), handle_(handle), is_device_(is_device), identity_(identity) {}

InputFile::~InputFile() { close(); }

void InputFile::close() {
  if (handle_ >= 0) {
    int error = 0;
    host_.close(handle_, &error);
    handle_ = -1;
  }
  at_end_ = true;
  delivered_before_ += position_;
  position_ = filled_ = 0;
}

int InputFile::refill_and_next() {
  if (at_end_) return kEndOfFile;
  // A slow source (a pipe, a device) may keep the read waiting: a break
  // ends the wait (the host read is a check point while it waits).
  int error = 0;
  long got = host_.read(handle_, buffer_, kBufferSize, &error);
  if (got < 0) {
    close();
    raise_failure(code_for_transfer(error, is_device_));
  }
  if (got == 0) {
    at_end_ = true;
    delivered_before_ += position_;
    position_ = filled_ = 0;
    return kEndOfFile;
  }
  delivered_before_ += filled_;
  filled_ = static_cast<std::size_t>(got);
  position_ = 0;
  return next_char();
}

}  // namespace unitlearn
