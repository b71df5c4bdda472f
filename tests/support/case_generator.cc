/*
 * Draws a whole run case from one seed: first a data stream of random words, then each setting,
 * and last the files that go with them. Every choice comes from a single Draws object passed by
 * reference, so the order of the calls is part of the result. Adding, removing or moving a draw
 * changes what later draws give for the same seed.
 */
#include "support/case_generator.h"

#include <random>
#include <vector>

#include "support/run_settings.h"

namespace unitlearn::testing {

namespace {

class Draws {
 public:
  explicit Draws(std::uint32_t seed) : rng_(seed) {}
  // Takes the remainder of the raw output, since the standard fixes what mt19937 yields but not
  // what its distributions do. The bound must be above zero.
  long below(long n) { return static_cast<long>(rng_() % static_cast<std::uint32_t>(n)); }
  bool percent(long p) { return below(100) < p; }
  template <typename T>
  const T& one_of(const std::vector<T>& values) {
    return values[static_cast<std::size_t>(below(static_cast<long>(values.size())))];
  }

 private:
  std::mt19937 rng_;
};

const std::vector<std::string> kSyllables = {"ba", "di", "ku", "to", "me", "la", "po", "ri"};

std::string word(Draws& d) {
  std::string w;
  for (long i = 0, n = 1 + d.below(3); i < n; ++i) w += d.one_of(kSyllables) + "/";
  return w;
}

std::string stream(Draws& d, long least) {
  std::vector<std::string> words;
  for (int i = 0; i < 6; ++i) words.push_back(word(d));
  std::string out;
  // Whole records are added until the length is reached, so the stream may run past `least`.
  while (static_cast<long>(out.size()) < least) {
    for (long i = 0, n = 1 + d.below(12); i < n; ++i) out += d.one_of(words);
    out += "/";
    if (d.percent(5)) out += "\r\n";
  }
  return out;
}

}  // namespace

GeneratedCase generate_case(std::uint32_t seed) {
  Draws d(seed);
  GeneratedCase c;
  c.seed = seed;
  Settings s;
  std::string data = stream(d, 40 + d.below(2500));
  s.data_file = d.percent(10) ? "sub/data.txt" : "data.txt";
  s.report_mode = d.one_of<std::string>({"0", "1", "1", "2", "2", "3"});
  s.seed = std::to_string(d.below(70000) - 100);
  if (d.percent(30)) {
    long n = d.percent(5) ? 1001 : d.below(8);
    s.preload = {"1", std::to_string(n)};
    for (long i = 0; i < n; ++i) {
      s.preload.push_back(d.percent(80) ? word(d) : d.one_of<std::string>({"", "ba", "/"}));
      // The whole part runs from -4 to 15, so weights lie between -4.5 and 15.5 and some are
      // negative.
      s.preload.push_back(std::to_string(d.below(20) - 4) + ".5");
    }
  }
  s.decay = d.one_of<std::string>({".01", ".05", ".25", "0", "1E-3"});
  s.interference = d.one_of<std::string>({".005", ".05", ".125", "0"});
  s.min_units = std::to_string(d.below(3));
  s.max_units = std::to_string(1 + d.below(4));
  s.max_items = d.percent(3) ? "11" : std::to_string(1 + d.below(10));
  s.new_weight = d.one_of<std::string>({"1", "2", ".5"});
  s.match_bonus = d.one_of<std::string>({"1", ".5", "2"});
  s.repeat_bonus = d.one_of<std::string>({".5", ".25", "1"});
  s.threshold = d.one_of<std::string>({"1", "1.5", ".75"});
  long length = static_cast<long>(data.size());
  // About 8 in 100 cases ask for 10 characters more than the data has; the rest split evenly
  // between all of it and half. For 1001 characters that is 1011, 1001 or 500.
  s.stream_length = std::to_string(d.percent(8) ? length + 10 : d.percent(50) ? length : length / 2);
  s.targets.clear();
  for (long i = 0, n = d.below(5); i < n; ++i) s.targets.push_back(word(d));
  c.parameter_file = s.file();
  // About 4 in 100 cases go without the data file that their parameters name.
  if (!d.percent(4)) {
    std::string name = s.data_file;
    c.files[name] = data;
  }
  if (d.percent(20)) c.files["resp98.tmp"] = "an older result\r\n";
  return c;
}

}  // namespace unitlearn::testing
