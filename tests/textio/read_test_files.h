// Scratch input files for the reading tests.
#ifndef UNITLEARN_TESTS_TEXTIO_READ_TEST_FILES_H_
#define UNITLEARN_TESTS_TEXTIO_READ_TEST_FILES_H_

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "support/program_runner.h"
#include "textio/input_file.h"

namespace unitlearn::testing {

// A file holding `bytes`, opened for reading; it keeps its directory alive.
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

#endif  // UNITLEARN_TESTS_TEXTIO_READ_TEST_FILES_H_
