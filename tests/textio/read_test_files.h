// Scratch files for the reading tests: a private temporary directory that
// is removed with everything in it when the test ends.
#ifndef UNITLEARN_TESTS_TEXTIO_READ_TEST_FILES_H_
#define UNITLEARN_TESTS_TEXTIO_READ_TEST_FILES_H_

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "textio/input_file.h"

namespace unitlearn::testing {

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "unitlearn-read-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }

  // The path of `name` inside the directory.
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

  // Writes `bytes` as the whole content of `name`; returns its path.
  std::string write(std::string_view name, std::string_view bytes) const {
    std::string where = file(name);
    std::ofstream out(where, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) ADD_FAILURE() << "cannot write " << where;
    return where;
  }

 private:
  std::string path_;
};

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
