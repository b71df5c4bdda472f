#include "report/learning_curves.h"

#include "base/check_point.h"
#include "base/single.h"

namespace unitlearn {

void create_curve_tables(LearningCurves& curves, float target_count) {
  long top = whole(target_count);
  curves.targets = Table<Text>(0, top);
  curves.curve = Table2(0, top, 0, kCurveColumns);
}

void accumulate_curves(LearningCurves& curves, float target_count, const Lexicon& lexicon) {
  if (!curves.rows_indexed) {
    for (long i = 1; i <= target_count; ++i) {
      curves.rows_of_text[curves.targets.at(i)].push_back(i);
    }
    curves.rows_indexed = true;
  }
  const float count = lexicon.count;
  long column = whole(curves.curve_column);
  // Each cell takes its slots' weights in slot order, as a loop over the
  // targets and then the slots would add them.
  for (long j = 1; j <= count; ++j) {
    check_break();
    float weight = lexicon.weight(j);
    if (!(weight > 1)) continue;
    auto rows = curves.rows_of_text.find(lexicon.unit(j));
    if (rows == curves.rows_of_text.end()) continue;
    for (long i : rows->second) {
      float& cell = curves.curve.at(i, column);
      cell = store(static_cast<long double>(cell) + weight);
    }
  }
}

namespace {

void divide_column(LearningCurves& curves, float target_count, float step_count) {
  long column = whole(curves.curve_column);
  long double steps =
      static_cast<long double>(step_count) - curves.steps_at_last_checkpoint;
  for (long i = 1; i <= target_count; ++i) {
    check_break();
    float& cell = curves.curve.at(i, column);
    cell = quotient(cell, steps);
  }
}

}  // namespace

void close_checkpoint(LearningCurves& curves, float target_count, float chars_read,
                      float stream_length, float step_count) {
  // The bound is compared unrounded, as extended arithmetic leaves it.
  long double bound = static_cast<long double>(stream_length) / 10 * curves.curve_column;
  long double last = static_cast<long double>(stream_length) - 5;
  if (!(chars_read > bound && chars_read < last)) return;
  divide_column(curves, target_count, step_count);
  curves.steps_at_last_checkpoint = step_count;
  curves.curve_column = store(static_cast<long double>(curves.curve_column) + 1);
}

void close_last_column(LearningCurves& curves, float target_count, float step_count) {
  // The current column, not always column 10: a run that ends before the
  // ninth closing must not leave an undivided sum standing as a mean.
  divide_column(curves, target_count, step_count);
}

}  // namespace unitlearn
