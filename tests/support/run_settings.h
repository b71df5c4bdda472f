// The fields of a parameter file, with defaults that make a small run
// over "ab/cd//ab/cd//" with the targets "ab/" and "cd/".
#ifndef UNITLEARN_TESTS_SUPPORT_RUN_SETTINGS_H_
#define UNITLEARN_TESTS_SUPPORT_RUN_SETTINGS_H_

#include <string>
#include <vector>

namespace unitlearn::testing {

struct Settings {
  std::string data_file = "data.txt";
  std::string report_mode = "1";
  std::string seed = "1";
  std::vector<std::string> preload;  // flag, count, then text/weight pairs
  std::string decay = ".25";
  std::string interference = ".125";
  std::string min_units = "1";
  std::string max_units = "3";
  std::string max_items = "10";
  std::string new_weight = "2";
  std::string match_bonus = "1";
  std::string repeat_bonus = ".5";
  std::string threshold = "1.5";
  std::string stream_length = "14";
  std::vector<std::string> targets = {"ab/", "cd/"};
  std::string target_count;  // defaults to the number of targets

  // The parameter file's bytes, one field a line.
  std::string file() const;
};

}  // namespace unitlearn::testing

#endif  // UNITLEARN_TESTS_SUPPORT_RUN_SETTINGS_H_
