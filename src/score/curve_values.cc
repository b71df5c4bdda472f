/*
 * Reads back the numbers after the last heading, line by line, and gives up at the first line that
 * is not wholly a number.
 */
#include "score/curve_values.h"

#include <charconv>

namespace unitlearn {

std::optional<std::vector<double>> curve_values(std::string_view result_file) {
  constexpr std::string_view kHead = "curves\r\n";
  std::size_t head = result_file.rfind(kHead);
  if (head == std::string_view::npos) return std::nullopt;
  std::string_view rest = result_file.substr(head + kHead.size());
  std::vector<double> values;
  while (!rest.empty()) {
    std::size_t end = rest.find("\r\n");
    // Without a closing CR LF `end` is npos, and the line is all that remains.
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    // A number line: the sign character, the number, one blank.
    std::size_t from = line.find_first_not_of(' ');
    if (from == std::string_view::npos) {
      // An empty line is skipped, but one made only of blanks fails the read.
      if (line.empty()) continue;
      return std::nullopt;
    }
    std::size_t to = line.find_last_not_of(' ') + 1;
    double value = 0;
    auto [stop, error] = std::from_chars(line.data() + from, line.data() + to, value);
    // Parsing must reach the last character that is not a blank, so "0.5x" is refused.
    if (error != std::errc() || stop != line.data() + to) return std::nullopt;
    values.push_back(value);
  }
  return values;
}

}  // namespace unitlearn
