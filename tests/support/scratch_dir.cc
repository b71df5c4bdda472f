/*
 * Makes a uniquely named directory, reads and writes whole files in it, and deletes the tree when
 * the object goes. A failed creation throws, while cleanup errors are dropped.
 */
#include "support/scratch_dir.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace unitlearn::testing {

ScratchDir::ScratchDir() {
  // mkdtemp replaces the X's in place, so this must be a writable array, and path_ can take the
  // name only afterwards.
  char pattern[] = "/tmp/unitlearn-test-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  // The error_code overloads report failures here instead of throwing from a destructor.
  std::error_code ignored;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::string ScratchDir::write(std::string_view name, std::string_view bytes) const {
  std::string where = file(name);
  std::ofstream out(where, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + where);
  return where;
}

std::string ScratchDir::read(const std::string& name, bool* exists) const {
  std::ifstream in(file(name), std::ios::binary);
  // A missing file also reads as an empty string, so only `exists` tells it from an empty one.
  if (exists != nullptr) *exists = static_cast<bool>(in);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace unitlearn::testing
