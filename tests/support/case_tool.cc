// Writes generated run cases as directories, for the Python module's tests
// that compare its runs with the program's over the same cases.
//   unitlearn_cases FIRST_SEED COUNT OUT_DIR
// makes OUT_DIR/<seed>/ for each seed, holding prm98.tmp and the case's
// other files (a name with "/" makes its subdirectories).
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>

#include "support/case_generator.h"

namespace {

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: unitlearn_cases FIRST_SEED COUNT OUT_DIR\n";
    return 2;
  }
  unsigned long first = std::strtoul(argv[1], nullptr, 10);
  unsigned long count = std::strtoul(argv[2], nullptr, 10);
  std::filesystem::path out = argv[3];
  for (unsigned long seed = first; seed < first + count; ++seed) {
    unitlearn::testing::GeneratedCase c =
        unitlearn::testing::generate_case(static_cast<std::uint32_t>(seed));
    std::filesystem::path dir = out / std::to_string(seed);
    write_file(dir / "prm98.tmp", c.parameter_file);
    for (const auto& [name, bytes] : c.files) write_file(dir / name, bytes);
  }
  return 0;
}
