// A file of given bytes, opened for reading: the input of the reading and
// engine tests.
#ifndef UNITLEARN_TESTS_SUPPORT_SCRATCH_INPUT_H_
#define UNITLEARN_TESTS_SUPPORT_SCRATCH_INPUT_H_

#include <memory>
#include <string_view>

#include "support/scratch_dir.h"
#include "textio/input_file.h"

namespace unitlearn::testing {

// Holds `bytes` in a scratch directory of its own, which lives as long as
// the object; the file is open from construction on.
class ScratchInput {
 public:
  explicit ScratchInput(std::string_view bytes)
      : file_(InputFile::open(dir_.write("input", bytes))) {}

  InputFile& operator*() { return *file_; }
  InputFile* operator->() { return file_.get(); }

 private:
  ScratchDir dir_;
  std::unique_ptr<InputFile> file_;
};

}  // namespace unitlearn::testing

#endif  // UNITLEARN_TESTS_SUPPORT_SCRATCH_INPUT_H_
