// Writes the benchmark workload into a directory, ready for a whole-program
// run there: the stream as stream.txt and its parameter file prm98.tmp.
//
//   unitlearn_workload DIR [REPORT_MODE [CHARACTERS]]
//
// REPORT_MODE defaults to 2 and CHARACTERS to 2,000,000.  DIR must exist.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "natural_stream.h"

namespace {

bool write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
  using namespace unitlearn::bench;
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: %s DIR [REPORT_MODE [CHARACTERS]]\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const int mode = argc > 2 ? std::atoi(argv[2]) : 2;
  const long characters = argc > 3 ? std::atol(argv[3]) : static_cast<long>(kWorkloadCharacters);
  if (characters < 3 || characters > 16777216) {
    std::fprintf(stderr, "%s: CHARACTERS must be from 3 to 16777216\n", argv[0]);
    return 2;
  }
  const auto length = static_cast<std::size_t>(characters);
  const WorkloadSettings settings = workload_settings(mode, length);
  if (!write_file(dir + "/" + settings.data_file, natural_stream(length)) ||
      !write_file(dir + "/prm98.tmp", parameter_file(settings))) {
    std::fprintf(stderr, "%s: cannot write into %s\n", argv[0], dir.c_str());
    return 1;
  }
  return 0;
}
