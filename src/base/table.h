// Tables with fixed slot ranges whose every access is checked.
//
// An index outside the slot range fails with 9 before anything is read or
// stored.  Creating a table whose upper bound is below its lower bound, or
// which would take more than 65,536 bytes, fails with 9 too.  Slots start as
// empty texts and zero numbers.
#ifndef UNITLEARN_BASE_TABLE_H_
#define UNITLEARN_BASE_TABLE_H_

#include <cstddef>
#include <source_location>
#include <vector>

#include "base/checked_slot.h"
#include "base/failure.h"

namespace unitlearn {

// Every element (a single, or a text's descriptor) takes four bytes of the
// 65,536 that one table may use.
inline constexpr long kTableElementBytes = 4;
inline constexpr long kTableMaxBytes = 65536;

template <typename T>
class Table {
 public:
  Table() = default;

  // Slots `lower` to `upper`.
  Table(long lower, long upper,
        const std::source_location& where = std::source_location::current())
      : lower_(lower) {
    if (upper < lower || (upper - lower + 1) * kTableElementBytes > kTableMaxBytes) {
      raise_failure(FailureCode::kSubscriptRange, where);
    }
    slots_.resize(static_cast<std::size_t>(upper - lower + 1));
  }

  T& at(long index, const std::source_location& where = std::source_location::current()) {
    return slots_[checked(index, where)];
  }
  const T& at(long index,
              const std::source_location& where = std::source_location::current()) const {
    return slots_[checked(index, where)];
  }

 private:
  std::size_t checked(long index, const std::source_location& where) const {
    return checked_slot(index, lower_, slots_.size(), where);
  }

  long lower_ = 0;
  std::vector<T> slots_;
};

// A two-index table of singles, rows by columns, each range checked.
class Table2 {
 public:
  Table2() = default;

  Table2(long row_lower, long row_upper, long column_lower, long column_upper,
         const std::source_location& where = std::source_location::current())
      : row_lower_(row_lower), column_lower_(column_lower) {
    if (row_upper < row_lower || column_upper < column_lower) {
      raise_failure(FailureCode::kSubscriptRange, where);
    }
    rows_ = row_upper - row_lower + 1;
    columns_ = column_upper - column_lower + 1;
    if (rows_ * columns_ * kTableElementBytes > kTableMaxBytes) {
      raise_failure(FailureCode::kSubscriptRange, where);
    }
    cells_.assign(static_cast<std::size_t>(rows_ * columns_), 0.0f);
  }

  float& at(long row, long column,
            const std::source_location& where = std::source_location::current()) {
    std::size_t r = checked_slot(row, row_lower_, static_cast<std::size_t>(rows_), where);
    std::size_t c =
        checked_slot(column, column_lower_, static_cast<std::size_t>(columns_), where);
    return cells_[r * static_cast<std::size_t>(columns_) + c];
  }

  // Whether rows `first_row` to `last_row` of `column` all exist, so that
  // at() would not fail for any of them: a loop over many cells proves its
  // range once and then takes cell().  REQUIRES: first_row <= last_row.
  bool holds(long first_row, long last_row, long column) const {
    return first_row >= row_lower_ && last_row - row_lower_ < rows_ &&
           column >= column_lower_ && column - column_lower_ < columns_;
  }
  // at(row, column) unchecked.  REQUIRES: holds(row, row, column).
  float& cell(long row, long column) {
    return cells_[static_cast<std::size_t>((row - row_lower_) * columns_ + (column - column_lower_))];
  }
  // How far apart, in cells, a column's cells of two rows next to each
  // other lie: cell(row + n, column) is n * row_stride() cells past
  // cell(row, column).
  long row_stride() const { return columns_; }

 private:
  long row_lower_ = 0;
  long column_lower_ = 0;
  long rows_ = 0;
  long columns_ = 0;
  std::vector<float> cells_;
};

}  // namespace unitlearn

#endif  // UNITLEARN_BASE_TABLE_H_
