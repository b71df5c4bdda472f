// Temporary directories for the tests: every test that needs files on disk
// makes them in one of these.
#ifndef UNITLEARN_TESTS_SUPPORT_SCRATCH_DIR_H_
#define UNITLEARN_TESTS_SUPPORT_SCRATCH_DIR_H_

#include <string>
#include <string_view>

namespace unitlearn::testing {

// A fresh directory under /tmp, removed with its contents at destruction
// (even when a test took away its permissions).
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }
  // Writes `bytes` as the whole content of `name`; returns its path.
  std::string write(std::string_view name, std::string_view bytes) const;
  // The file's bytes; `exists` is false when there is no such file.
  std::string read(const std::string& name, bool* exists = nullptr) const;

 private:
  std::string path_;
};

}  // namespace unitlearn::testing

#endif  // UNITLEARN_TESTS_SUPPORT_SCRATCH_DIR_H_
