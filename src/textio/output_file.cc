/*
 * Bytes gather in the buffer and reach the host through write_out(), which put() calls when a
 * further byte finds the buffer full and close() calls once at the end. Opening never shortens an
 * existing file; the first write-out does that. A host failure during a write-out goes through
 * fail(), and handle_ at -1 is the mark of a closed file that close() and the destructor test.
 */
#include "textio/output_file.h"

#include <cerrno>
#include <cstring>

#include "base/failure.h"
#include "textio/host_error.h"

namespace unitlearn {

std::unique_ptr<OutputFile> OutputFile::open(FileHost& host, const std::string& host_path) {
  int error = 0;
  int handle = host.open(host_path, FileHost::OpenMode::kWrite, &error);
  if (handle < 0 && error == ENOENT && directory_part_exists(host, host_path)) {
    // Missing: made at once, so the file exists (empty) from the opening on.
    handle = host.open(host_path, FileHost::OpenMode::kCreateWrite, &error);
    // The file may have been created by someone else between the two opens; it is then opened as
    // an existing one.
    if (handle < 0 && error == EEXIST) {
      handle = host.open(host_path, FileHost::OpenMode::kWrite, &error);
    }
  }
  if (handle < 0) raise_failure(code_for_write_open(error, host, host_path));
  HostFileInfo info;
  if (host.info(handle, &info, &error) != 0) {
    // No OutputFile owns the handle yet, so it must be closed here; `error` keeps the reason for
    // the code raised below.
    int ignored = 0;
    host.close(handle, &ignored);
    raise_failure(code_for_write_open(error, host, host_path));
  }
  return std::unique_ptr<OutputFile>(
      new OutputFile(host, handle, !info.is_regular, info.identity));
}

std::unique_ptr<OutputFile> OutputFile::open(const std::string& host_path) {
  return open(working_directory_host(), host_path);
}

OutputFile::OutputFile(FileHost& host, int handle, bool is_device, FileIdentity identity)
    : host_(host), handle_(handle), is_device_(is_device), identity_(identity) {}

OutputFile::~OutputFile() {
  if (handle_ >= 0) {
    int ignored = 0;
    host_.close(handle_, &ignored);
  }
}

void OutputFile::fail(int error) {
  int ignored = 0;
  host_.close(handle_, &ignored);
  // Raising before this would let the destructor close the same handle again.
  handle_ = -1;
  filled_ = 0;
  raise_failure(code_for_transfer(error, is_device_));
}

// close() calls this even with an empty buffer, which is how a file that received no bytes still
// loses its old content.
void OutputFile::write_out() {
  if (pending_empty_) {
    pending_empty_ = false;
    // Only a regular file has a length to cut.
    int error = 0;
    if (!is_device_ && host_.truncate(handle_, &error) != 0) fail(error);
  }
  int error = host_.write(handle_, std::string_view(reinterpret_cast<const char*>(buffer_), filled_));
  if (error != 0) fail(error);
  filled_ = 0;
}

void OutputFile::put_across_write_outs(std::string_view bytes) {
  const char* next = bytes.data();
  std::size_t left = bytes.size();
  // Fill the buffer and write it out while more bytes follow than fit.
  while (left > kBufferSize - filled_) {
    // With 500 bytes held and 600 to add, 12 fill the buffer, then 512 more, and 76 stay for
    // later. A remainder that fits exactly stays too.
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
  if (handle_ < 0) return;
  write_out();
  int handle = handle_;
  // Cleared before the host call, so that a failing close does not lead the destructor to close
  // the handle a second time.
  handle_ = -1;
  int error = 0;
  if (host_.close(handle, &error) != 0) raise_failure(code_for_transfer(error, is_device_));
}

}  // namespace unitlearn
