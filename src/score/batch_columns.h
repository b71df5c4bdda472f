// The rows a batch of scored runs contributes to a study's tables, as
// columns joined for the whole batch (its runs in order), laid out on the
// thread that scored them so that the caller only hands them over.
//
// Every table the batch makes is listed in batch_columns() alone; a table
// is a list of named columns, each of one kind.  Columns the batch cannot
// know (a run's condition, grid values, the target texts) are the caller's.
#ifndef UNITLEARN_SCORE_BATCH_COLUMNS_H_
#define UNITLEARN_SCORE_BATCH_COLUMNS_H_

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "score/run_scoring.h"

namespace unitlearn {

// A text column: each distinct text once (in order of first use) and, per
// row, the place of its text.  Runs of one condition repeat their units.
struct TextColumn {
  std::vector<std::string> distinct;
  std::vector<std::uint32_t> index;
  bool operator==(const TextColumn&) const = default;
};

// Several float columns of one length, column after column (`columns` of
// them): the scores, each a column of its own in the table.
struct FloatBlock {
  std::size_t columns = 0;
  std::vector<double> values;
  bool operator==(const FloatBlock&) const = default;
};

using ColumnValues = std::variant<std::vector<std::int64_t>, std::vector<double>,
                                  std::vector<bool>, TextColumn, FloatBlock>;

struct Column {
  std::string name;
  ColumnValues values;
};

struct BatchTable {
  std::string name;
  std::vector<Column> columns;
};

struct BatchColumns {
  // Some run cannot be scored here (see RunScores); the columns are then
  // left empty.
  bool needs_reference = false;
  std::vector<BatchTable> tables;
};

// `run_numbers[i]` is the number of `runs[i]` in its study.
BatchColumns batch_columns(const std::vector<RunScores>& runs,
                           const std::vector<std::int64_t>& run_numbers);

}  // namespace unitlearn

#endif  // UNITLEARN_SCORE_BATCH_COLUMNS_H_
