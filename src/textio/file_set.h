// The open files of a run, each known by its file number (1 to 255).
#ifndef UNITLEARN_TEXTIO_FILE_SET_H_
#define UNITLEARN_TEXTIO_FILE_SET_H_

#include <array>
#include <functional>
#include <memory>

#include "base/failure.h"
#include "base/text.h"
#include "textio/input_file.h"
#include "textio/output_file.h"

namespace unitlearn {

class FileSet {
 public:
  static constexpr long kMaxFileNumber = 255;

  // Files are opened on `host`, which must outlive the set.
  explicit FileSet(FileHost& host) : host_(host) {}
  // Files are opened from the working directory.
  FileSet() : FileSet(working_directory_host()) {}
  FileSet(const FileSet&) = delete;
  FileSet& operator=(const FileSet&) = delete;

  // Opens the existing file `name` for reading under `number`.  Tests, the
  // first failing one deciding: the name (52, 68, 64); the number outside 1
  // to 255 (52); the number already open (55); then the host's refusals.
  void open_for_reading(const Text& name, long number);

  // Opens `name` for writing under `number`, as above, and also fails with
  // 55 when the same file is open under another number.
  void open_for_writing(const Text& name, long number);

  // The file open for reading under `number`: 52 when the number is out of
  // range or not open, 62 when it is open for writing.
  InputFile& input(long number);

  // The file open for writing under `number`: 52 when the number is out of
  // range or not open, 54 when it is open for reading.
  OutputFile& output(long number);

  // Writes out and closes the file; a number that is not open is ignored.
  void close_file(long number);

  // Closes every open file in turn.  A failure while one is closed goes to
  // `on_failure` (that file is dropped) and closing goes on with the rest.
  void close_all_files(const std::function<void(const Failure&)>& on_failure);

 private:
  struct Slot {
    std::unique_ptr<InputFile> input;
    std::unique_ptr<OutputFile> output;
    bool open() const { return input != nullptr || output != nullptr; }
  };

  Slot& checked_new_slot(long number);

  FileHost& host_;
  std::array<Slot, kMaxFileNumber + 1> slots_;
};

}  // namespace unitlearn

#endif  // UNITLEARN_TEXTIO_FILE_SET_H_
