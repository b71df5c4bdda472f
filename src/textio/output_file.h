// A file opened for writing: 512-byte buffer and the pending-empty flag.
//
// An existing file keeps its old content until the first write-out or the
// closing, and then loses all of it: after closing, the file holds exactly
// the bytes written through this object.
#ifndef UNITLEARN_TEXTIO_OUTPUT_FILE_H_
#define UNITLEARN_TEXTIO_OUTPUT_FILE_H_

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "textio/file_host.h"
#include "textio/file_identity.h"

namespace unitlearn {

class OutputFile {
 public:
  static constexpr std::size_t kBufferSize = 512;

  // Opens `host_path` on `host` for writing; a missing file is created
  // empty at once.  Host refusals fail with 76 (missing directory part), 75
  // (may not be written, a directory), 70 (read-only file system, lock), 53
  // (reported missing while created), 67 (no room for a directory entry,
  // any other refusal).  `host` must outlive the file.
  static std::unique_ptr<OutputFile> open(FileHost& host, const std::string& host_path);
  // The same on the working directory's host.
  static std::unique_ptr<OutputFile> open(const std::string& host_path);

  // Closes the handle without writing anything out.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Bytes go into the buffer in order; a byte that finds it full first
  // writes it out.  So a buffer filled to its last byte is written out only
  // when the next byte comes (or at closing), and every write-out but the
  // one at closing hands a full 512-byte buffer to the host.
  void put(unsigned char byte) {
    if (filled_ == kBufferSize) [[unlikely]] write_out();
    buffer_[filled_++] = byte;
  }
  void put(std::string_view bytes) {
    if (bytes.size() <= kBufferSize - filled_) [[likely]] {
      std::memcpy(buffer_ + filled_, bytes.data(), bytes.size());
      filled_ += bytes.size();
    } else {
      put_across_write_outs(bytes);
    }
  }

  // Room for `n` bytes in the buffer without a write-out: where they go,
  // or nullptr when they would not fit.  Bytes placed there count once
  // committed (commit(k), k <= n); nothing else may come between.  So a
  // writer can form its bytes in the buffer itself, and fall back to put()
  // when the room is short.
  char* room(std::size_t n) {
    return n <= kBufferSize - filled_ ? reinterpret_cast<char*>(buffer_ + filled_) : nullptr;
  }
  void commit(std::size_t n) { filled_ += n; }

  // Writes out the buffer and closes the file.  A failure closes the file
  // at once, drops what the buffer still holds, and raises.
  void close();

  bool is_open() const { return handle_ >= 0; }
  FileIdentity identity() const { return identity_; }

 private:
  OutputFile(FileHost& host, int handle, bool is_device, FileIdentity identity);

  // put() of more bytes than the buffer has room for.
  void put_across_write_outs(std::string_view bytes);

  // Cuts the file to length 0 on the first call, then hands the buffer to
  // the host.  A short or refused write closes the file and raises.
  void write_out();
  [[noreturn]] void fail(int error);

  FileHost& host_;
  int handle_;
  bool is_device_;
  FileIdentity identity_;
  bool pending_empty_ = true;
  std::size_t filled_ = 0;
  unsigned char buffer_[kBufferSize];
};

}  // namespace unitlearn

#endif  // UNITLEARN_TEXTIO_OUTPUT_FILE_H_
