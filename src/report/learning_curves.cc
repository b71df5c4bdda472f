#include "report/learning_curves.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "base/check_point.h"
#include "base/single.h"
#include "engine/text_table.h"

namespace unitlearn {

void create_curve_tables(LearningCurves& curves, float target_count) {
  long top = whole(target_count);
  curves.targets = Table<Text>(0, top);
  curves.curve = Table2(0, top, 0, kCurveColumns);
}

void accumulate_curves(LearningCurves& curves, float target_count, const Lexicon& lexicon) {
  if (!curves.rows_indexed) {
    for (long i = 1; i <= target_count; ++i) {
      const Text& text = curves.targets.at(i);
      auto same = std::find_if(curves.target_rows.begin(), curves.target_rows.end(),
                               [&text](const LearningCurves::TargetRows& t) { return t.text == text; });
      if (same == curves.target_rows.end()) {
        curves.target_rows.push_back({text, text_hash(text), {}, {}});
        same = curves.target_rows.end() - 1;
      }
      same->rows.push_back(i);
      curves.last_row = i;
    }
    curves.rows_indexed = true;
  }
  check_break();
  // The slots j = 1, 2, ... while j <= count.
  const float count = lexicon.count;
  long last = 0;
  if (count >= 1) {
    last = count > static_cast<float>(lexicon.last_slot()) ? lexicon.last_slot() + 1
                                                            : static_cast<long>(count);
  }
  long column = whole(curves.curve_column);
  // The rows (1 to last_row) and the column proven in the table once a
  // step rather than at every cell; a step that would fail takes the
  // checked cells and fails at the same cell as ever.
  const bool proven = curves.last_row < 1 || curves.curve.holds(1, curves.last_row, column);
  const long existing = lexicon.existing(last);
  // Each cell takes its slots' weights in slot order, as a loop over the
  // slots would add them.
  for (LearningCurves::TargetRows& target : curves.target_rows) {
    lexicon.for_each_slot_holding(target.text, target.hash, existing, target.place,
                                  [&](long j) {
      float weight = lexicon.weight(j);
      if (!(weight > 1)) return;
      // One rounded single addition: the single that the extended sum
      // rounds to (extended holds more than twice a single's bits).
      for (long i : target.rows) {
        float& cell = proven ? curves.curve.cell(i, column) : curves.curve.at(i, column);
        cell = sum(cell, weight);
      }
    });
  }
  lexicon.require(last);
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

namespace {

// The bounds of closes_column().
long double column_bound(float stream_length, float column) {
  // Compared unrounded, as extended arithmetic leaves it.
  return static_cast<long double>(stream_length) / 10 * column;
}
long double last_bound(float stream_length) {
  return static_cast<long double>(stream_length) - 5;
}

}  // namespace

bool closes_column(float chars_read, float stream_length, float column) {
  return chars_read > column_bound(stream_length, column) && chars_read < last_bound(stream_length);
}

void close_checkpoint(LearningCurves& curves, float target_count, float chars_read,
                      float stream_length, float step_count) {
  LearningCurves::ColumnCut& cut = curves.cut;
  const std::uint32_t length_bits = std::bit_cast<std::uint32_t>(stream_length);
  const std::uint32_t column_bits = std::bit_cast<std::uint32_t>(curves.curve_column);
  if (!cut.made || cut.length_bits != length_bits || cut.column_bits != column_bits) {
    cut = {true, length_bits, column_bits, column_bound(stream_length, curves.curve_column),
           last_bound(stream_length)};
  }
  // closes_column(chars_read, stream_length, curves.curve_column).
  if (!(chars_read > cut.bound && chars_read < cut.last)) return;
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
