// Whole run cases drawn from a seed: a parameter file and the files of its
// directory, for tests that run one case several ways and compare.
#ifndef UNITLEARN_TESTS_SUPPORT_CASE_GENERATOR_H_
#define UNITLEARN_TESTS_SUPPORT_CASE_GENERATOR_H_

#include <cstdint>
#include <map>
#include <string>

namespace unitlearn::testing {

struct GeneratedCase {
  std::uint32_t seed = 0;
  std::string parameter_file;                 // the bytes of prm98.tmp
  std::map<std::string, std::string> files;   // the other files, by name
};

// Mostly runs that end normally in every report mode, with and without a
// preloaded lexicon and targets; some that fail (a missing data file, a
// stream shorter than its length, bad names, out-of-range counts), so that
// statuses and reports are compared too.  The same seed gives the same case
// in every build.
GeneratedCase generate_case(std::uint32_t seed);

}  // namespace unitlearn::testing

#endif  // UNITLEARN_TESTS_SUPPORT_CASE_GENERATOR_H_
