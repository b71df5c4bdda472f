// Learning curves: for each target unit, its mean weight (counted while
// above 1) over each tenth of the stream, ten columns a target.
#ifndef UNITLEARN_REPORT_LEARNING_CURVES_H_
#define UNITLEARN_REPORT_LEARNING_CURVES_H_

#include <cstdint>
#include <vector>

#include "base/table.h"
#include "base/text.h"
#include "engine/lexicon.h"

namespace unitlearn {

inline constexpr long kCurveColumns = 10;

struct LearningCurves {
  Table<Text> targets;  // slots 0 to T; exists only when target_count > 0
  Table2 curve;         // rows 0 to T by columns 0 to 10
  float curve_column = 0;
  float steps_at_last_checkpoint = 0;

  // Each distinct target text with its rows, made at the first
  // accumulation (the targets never change), so that a step costs one
  // lexicon lookup per distinct target rather than a look at every unit.
  struct TargetRows {
    Text text;
    std::uint64_t hash = 0;
    std::vector<long> rows;
    Lexicon::TextPlace place;  // where the last step found it
  };
  std::vector<TargetRows> target_rows;
  long last_row = 0;  // the highest row of any target
  bool rows_indexed = false;

  // closes_column()'s bounds for the stream length and column they were
  // made from (by bits), so that a step compares instead of dividing.
  struct ColumnCut {
    bool made = false;
    std::uint32_t length_bits = 0;
    std::uint32_t column_bits = 0;
    long double bound = 0;
    long double last = 0;
  };
  ColumnCut cut;
};

// Creates `targets` (slots 0 to T) and then `curve` (rows 0 to T, columns 0
// to 10), T being target_count taken as a whole number.  A T whose tables
// would not fit fails with 9; a target_count that cannot be taken as a
// whole number fails with 6.
void create_curve_tables(LearningCurves& curves, float target_count);

// Adds into the current column the weight of every slot whose text equals
// a target and whose weight is above 1.
void accumulate_curves(LearningCurves& curves, float target_count, const Lexicon& lexicon);

// Whether a step that leaves `chars_read` characters read closes curve
// column `column`: chars_read is past the column's tenth of stream_length
// and still below stream_length - 5.  The one home of the tenths' cut: the
// segmentation scores per tenth take it from here.
bool closes_column(float chars_read, float stream_length, float column);

// Closes the current column (divided by the steps it collected) when
// closes_column() says so.
void close_checkpoint(LearningCurves& curves, float target_count, float chars_read,
                      float stream_length, float step_count);

// The end of the run: divides the current column by the steps since the
// last closing.  No step at all gives 0/0 and fails with 6.
void close_last_column(LearningCurves& curves, float target_count, float step_count);

}  // namespace unitlearn

#endif  // UNITLEARN_REPORT_LEARNING_CURVES_H_
