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

  // The targets as a step reads them, made at the first accumulation (the
  // targets never change): each distinct target text with its rows, and
  // the lexicon's records holding it.  A step reads the held records' slots
  // and weights; it looks a text up again only when a text of its group
  // entered or left the lexicon since (Lexicon::text_moves()), or the
  // lexicon is another one.
  struct Followed {
    // By distinct target text, in the order of their first rows.
    std::vector<Text> texts;
    std::vector<std::uint64_t> hashes;
    std::vector<std::uint32_t> groups;  // Lexicon::text_group() of each
    std::vector<std::vector<int>> records;
    // The rows of text t: rows[row_start[t]] up to rows[row_start[t + 1]].
    std::vector<long> rows;
    std::vector<int> row_start;
    // A bit for each group of some text.
    std::vector<std::uint64_t> watched;
    // Made again with the records.  The texts held by one record that
    // have one row (nearly all): the record and the row of each.
    std::vector<int> single_records;
    std::vector<long> single_rows;
    // The other texts that some record holds.
    std::vector<int> other_texts;
    std::vector<long> slots;  // a step's slots of one of them
    std::uint64_t lexicon = 0;  // the identity of the lexicon looked in; 0: none
    std::uint64_t moves = 0;    // its text_moves() when last looked
  };
  Followed followed;
  long last_row = 0;  // the highest row of any target
  bool rows_indexed = false;

  // closes_column()'s bounds for the stream length and column they were
  // made from (by bits), as singles, so that a step compares two singles
  // instead of dividing: chars_read > bound exactly when chars_read >=
  // above (the least single above the bound) and chars_read < last exactly
  // when chars_read <= below (the greatest single below it).  A bound no
  // single passes is NaN, which no comparison passes.
  struct ColumnCut {
    bool made = false;
    std::uint32_t length_bits = 0;
    std::uint32_t column_bits = 0;
    float above = 0;
    float below = 0;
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
