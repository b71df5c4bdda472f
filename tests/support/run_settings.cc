/*
 * Flattens the settings into an ordered list of fields for parameter_lines. No field carries a
 * name, so the order of the pushes is the format.
 */
#include "support/run_settings.h"

#include "support/program_runner.h"

namespace unitlearn::testing {

std::string Settings::file() const {
  std::vector<std::string> fields = {data_file, report_mode, seed};
  // An empty preload becomes the single field "0"; otherwise its elements go in as given, flag and
  // count included.
  if (preload.empty()) {
    fields.push_back("0");
  } else {
    fields.insert(fields.end(), preload.begin(), preload.end());
  }
  for (const std::string& f : {decay, interference, min_units, max_units, max_items, new_weight,
                               match_bonus, repeat_bonus, threshold, stream_length}) {
    fields.push_back(f);
  }
  // A target_count that is set is written even when it disagrees with the targets that follow.
  fields.push_back(target_count.empty() ? std::to_string(targets.size()) : target_count);
  fields.insert(fields.end(), targets.begin(), targets.end());
  return parameter_lines(fields);
}

}  // namespace unitlearn::testing
