// A file opened for reading: 512-byte buffer, one step of push-back, and an
// end of file that comes at the physical end or at the first byte 26.
#ifndef UNITLEARN_TEXTIO_INPUT_FILE_H_
#define UNITLEARN_TEXTIO_INPUT_FILE_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "textio/file_host.h"
#include "textio/file_identity.h"

namespace unitlearn {

class InputFile {
 public:
  static constexpr int kEndOfFile = -1;
  static constexpr std::size_t kBufferSize = 512;

  // Opens the existing file at `host_path` on `host` for reading only.  Host
  // refusals fail with: a missing directory part 76; a file or directory
  // that may not be read 75; a read-only file system or lock 70; a missing
  // file or any other refusal 53.  `host` must outlive the file.
  static std::unique_ptr<InputFile> open(FileHost& host, const std::string& host_path);
  // The same on the working directory's host.
  static std::unique_ptr<InputFile> open(const std::string& host_path);

  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // The next byte (0 to 255), or kEndOfFile.  End of file is final.  A read
  // the host refuses closes the file and fails with 75 (57 for a device).
  int next_char() {
    if (position_ < filled_) [[likely]] {
      unsigned char c = buffer_[position_++];
      if (c != 26) return c;
      --position_;
      at_end_ = true;
      return kEndOfFile;
    }
    return refill_and_next();
  }

  // The bytes read from the host and not delivered yet, in order: what the
  // next calls of next_char() give, until a byte 26 among them (where the
  // file ends) or their end (where it reads again).  Valid until the next
  // read.  A caller may take several at once with skip_buffered().
  std::string_view buffered() const {
    return {reinterpret_cast<const char*>(buffer_) + position_, filled_ - position_};
  }

  // Delivers the first `count` bytes of buffered(), as `count` calls of
  // next_char() would.  REQUIRES: count <= buffered().size(), and no byte
  // 26 among them.
  void skip_buffered(std::size_t count) { position_ += count; }

  // Steps back over the byte just delivered, so the next read gives it again.
  // After end of file there is no such byte: stepping back would hand out
  // the byte before a 26 again, so it does nothing.
  void step_back() {
    if (!at_end_ && position_ > 0) --position_;
  }

  FileIdentity identity() const { return identity_; }

  // Bytes delivered so far, less those stepped back over.
  std::size_t offset() const { return delivered_before_ + position_; }

  // Closes the handle; later reads meet end of file.
  void close();

 private:
  InputFile(FileHost& host, int handle, bool is_device, FileIdentity identity);
  int refill_and_next();

  FileHost& host_;
  int handle_;
  bool is_device_;
  FileIdentity identity_;
  bool at_end_ = false;
  std::size_t delivered_before_ = 0;  // bytes of the buffers before this one
  std::size_t position_ = 0;
  std::size_t filled_ = 0;
  unsigned char buffer_[kBufferSize];
};

}  // namespace unitlearn

#endif  // UNITLEARN_TEXTIO_INPUT_FILE_H_
