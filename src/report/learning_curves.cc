#include "report/learning_curves.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "base/check_point.h"
#include "base/single.h"
#include "engine/text_table.h"

namespace unitlearn {

void create_curve_tables(LearningCurves& curves, float target_count) {
  long top = whole(target_count);
  curves.targets = Table<Text>(0, top);
  curves.curve = Table2(0, top, 0, kCurveColumns);
}

namespace {

// The distinct target texts with their rows, in the order of their first
// rows; none of them looked up yet.
void index_rows(LearningCurves& curves, float target_count) {
  LearningCurves::Followed& followed = curves.followed;
  followed = {};
  std::vector<std::vector<long>> rows;
  for (long i = 1; i <= target_count; ++i) {
    const Text& text = curves.targets.at(i);
    auto same = std::find(followed.texts.begin(), followed.texts.end(), text);
    if (same == followed.texts.end()) {
      followed.texts.push_back(text);
      followed.hashes.push_back(text_hash(text));
      rows.emplace_back();
      same = followed.texts.end() - 1;
    }
    rows[static_cast<std::size_t>(same - followed.texts.begin())].push_back(i);
    curves.last_row = i;
  }
  const std::size_t n = followed.texts.size();
  followed.records.assign(n, {});
  followed.row_start.assign(1, 0);
  for (const std::vector<long>& of_text : rows) {
    followed.rows.insert(followed.rows.end(), of_text.begin(), of_text.end());
    followed.row_start.push_back(static_cast<int>(followed.rows.size()));
  }
  followed.watched.assign(Lexicon::kTextGroups / 64, 0);
  for (std::uint64_t hash : followed.hashes) {
    const std::uint32_t group = Lexicon::text_group(hash);
    followed.groups.push_back(group);
    followed.watched[group / 64] |= std::uint64_t{1} << (group % 64);
  }
  curves.rows_indexed = true;
}

// Whether move `move` of the lexicon's texts was of a group that holds a
// target.
bool moves_a_target_group(const LearningCurves::Followed& followed, const Lexicon& lexicon,
                          std::uint64_t move) {
  const std::uint32_t group = lexicon.text_move_group(move);
  return (followed.watched[group / 64] >> (group % 64)) & 1;
}

// The records of each text that may have changed since they were found
// (every text, in another lexicon or after more moves than the lexicon
// keeps) found again, and the held texts listed again.  Most steps find
// no move of a target's group and look nothing up.
void keep_up(LearningCurves::Followed& followed, const Lexicon& lexicon) {
  const std::uint64_t moves = lexicon.text_moves();
  const std::uint64_t since = followed.moves;
  const bool all =
      followed.lexicon != lexicon.identity() || moves - since > Lexicon::kTextMoveLog;
  if (!all) [[likely]] {
    bool any = false;
    for (std::uint64_t m = since; m < moves; ++m) any |= moves_a_target_group(followed, lexicon, m);
    followed.moves = moves;
    if (!any) [[likely]] return;
  }
  for (std::size_t t = 0; t < followed.texts.size(); ++t) {
    bool moved = all;
    for (std::uint64_t m = since; !moved && m < moves; ++m) {
      moved = lexicon.text_move_group(m) == followed.groups[t];
    }
    if (!moved) continue;
    followed.records[t].clear();
    lexicon.records_holding(followed.texts[t], followed.hashes[t], followed.records[t]);
  }
  followed.lexicon = lexicon.identity();
  followed.moves = moves;
  followed.single_records.clear();
  followed.single_rows.clear();
  followed.other_texts.clear();
  for (std::size_t t = 0; t < followed.texts.size(); ++t) {
    const std::vector<int>& records = followed.records[t];
    const int first_row = followed.row_start[t];
    if (records.size() == 1 && followed.row_start[t + 1] == first_row + 1) {
      followed.single_records.push_back(records[0]);
      followed.single_rows.push_back(followed.rows[static_cast<std::size_t>(first_row)]);
    } else if (!records.empty()) {
      followed.other_texts.push_back(static_cast<int>(t));
    }
  }
}

// Adds into `column` (a column of the table when `proven`, else checked
// at each cell) the weights above 1 of the slots from 1 to `existing`
// holding text t, into each of its rows, the slots in increasing order.
void add_text(LearningCurves& curves, const Lexicon& lexicon, std::size_t t, long existing,
              long column, bool proven) {
  LearningCurves::Followed& followed = curves.followed;
  std::vector<long>& slots = followed.slots;
  slots.clear();
  for (int record : followed.records[t]) {
    const long j = lexicon.record_slot(record);
    if (j >= 1 && j <= existing) slots.push_back(j);
  }
  std::sort(slots.begin(), slots.end());
  const auto first = followed.rows.begin() + followed.row_start[t];
  const auto end = followed.rows.begin() + followed.row_start[t + 1];
  for (long j : slots) {
    const float weight = lexicon.weight(j);
    if (!(weight > 1)) continue;
    for (auto row = first; row != end; ++row) {
      float& cell = proven ? curves.curve.cell(*row, column) : curves.curve.at(*row, column);
      cell = sum(cell, weight);
    }
  }
}

}  // namespace

void accumulate_curves(LearningCurves& curves, float target_count, const Lexicon& lexicon) {
  if (!curves.rows_indexed) index_rows(curves, target_count);
  check_break();
  // The slots j = 1, 2, ... while j <= count: a count short of the slot
  // past the last one does not reach it.
  const float count = lexicon.count;
  long last = 0;
  if (count >= 1) {
    const long past = lexicon.last_slot() + 1;
    last = count >= static_cast<float>(past) ? past : static_cast<long>(count);
  }
  long column = whole(curves.curve_column);
  // The rows (1 to last_row) and the column proven in the table once a
  // step rather than at every cell; a step that would fail takes the
  // checked cells and fails at the same cell as ever.
  const bool proven = curves.last_row < 1 || curves.curve.holds(1, curves.last_row, column);
  const long existing = lexicon.existing(last);
  LearningCurves::Followed& followed = curves.followed;
  keep_up(followed, lexicon);
  // Each cell takes its slots' weights in slot order, as a loop over the
  // slots would add them.  One rounded single addition each: the single
  // that the extended sum rounds to (extended holds more than twice a
  // single's bits).
  if (!proven) [[unlikely]] {
    // The first cell reached fails, whichever text reaches it.
    for (std::size_t t = 0; t < followed.texts.size(); ++t) {
      add_text(curves, lexicon, t, existing, column, false);
    }
  } else {
    // Each text adds into cells of its own, so the texts may come in any
    // order: those held by one record and of one row first, by a loop
    // that takes its arrays once (the compiler reads a member again at
    // every target when its only reads lie past a branch).
    const std::size_t singles = followed.single_records.size();
    if (singles > 0) {
      const int* records = followed.single_records.data();
      const long* rows = followed.single_rows.data();
      float* const row_1 = &curves.curve.cell(1, column);
      const long stride = curves.curve.row_stride();
      for (std::size_t k = 0; k < singles; ++k) {
        const long j = lexicon.record_slot(records[k]);
        const bool counted = j >= 1 && j <= existing;
        const float weight = lexicon.weight(counted ? j : 0);
        if (!counted || !(weight > 1)) continue;
        float& cell = row_1[(rows[k] - 1) * stride];
        cell = sum(cell, weight);
      }
    }
    for (int t : followed.other_texts) {
      add_text(curves, lexicon, static_cast<std::size_t>(t), existing, column, true);
    }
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

// The least single x with x > bound, or NaN when none is.
float least_above(long double bound) {
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  if (std::isnan(bound) || bound == kInfinity) return std::numeric_limits<float>::quiet_NaN();
  float x = static_cast<float>(bound);
  return static_cast<long double>(x) > bound ? x : std::nextafter(x, kInfinity);
}

// The greatest single x with x < bound, or NaN when none is.
float greatest_below(long double bound) {
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  if (std::isnan(bound) || bound == -kInfinity) return std::numeric_limits<float>::quiet_NaN();
  float x = static_cast<float>(bound);
  return static_cast<long double>(x) < bound ? x : std::nextafter(x, -kInfinity);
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
    cut = {true, length_bits, column_bits,
           least_above(column_bound(stream_length, curves.curve_column)),
           greatest_below(last_bound(stream_length))};
  }
  // closes_column(chars_read, stream_length, curves.curve_column).
  if (!(chars_read >= cut.above && chars_read <= cut.below)) return;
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
