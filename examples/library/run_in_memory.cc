// Runs a parameter file and its data file in memory and writes the result
// file's bytes to standard output; the report, if any, to standard error.
//   run_in_memory PARAMETER_FILE DATA_FILE [NAME_IN_PARAMETER_FILE]
#include <unitlearn/unitlearn.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

std::string slurp(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string base_name(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: run_in_memory PARAMETER_FILE DATA_FILE [NAME]\n";
    return 2;
  }
  std::string name = argc > 3 ? argv[3] : base_name(argv[2]);
  unitlearn::FileMap files = {{name, slurp(argv[2])}};
  unitlearn::RunResult result = unitlearn::run_files(slurp(argv[1]), files);
  if (result.result_file) std::cout << *result.result_file;
  if (!result.report.empty()) std::cerr << result.report << "\n";
  return result.status;
}
