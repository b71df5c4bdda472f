// The learning curves as a result file writes them.
#ifndef UNITLEARN_SCORE_CURVE_VALUES_H_
#define UNITLEARN_SCORE_CURVE_VALUES_H_

#include <optional>
#include <string_view>
#include <vector>

namespace unitlearn {

// The numbers on the lines after the last "curves" line of `result_file`,
// each as the double nearest the number written (a single written to 7
// digits is read back as that decimal, not as the single); nullopt when
// there is no such line or a line after it is no number.
std::optional<std::vector<double>> curve_values(std::string_view result_file);

}  // namespace unitlearn

#endif  // UNITLEARN_SCORE_CURVE_VALUES_H_
