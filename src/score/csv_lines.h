// A table's CSV lines (no header), made from its columns: the bytes the
// study's tables have always had (python/unitlearn/study/csvfile.py is the
// reference they are tested against).  Numbers are written as the
// interpreter's repr writes them (the shortest digits that read back as the
// same double, fixed or exponent form by its rule), a missing value as
// nothing, True/False for truth values, texts bare unless they hold a
// comma, a quote, a CR or an LF (then quoted, quotes doubled); text bytes
// are written as they are.
#ifndef UNITLEARN_SCORE_CSV_LINES_H_
#define UNITLEARN_SCORE_CSV_LINES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace unitlearn {

// One column, borrowed: the pointers must stay valid, and hold `rows`
// values, for the csv_lines() call.  `missing` (optional for kInt, else
// unused) marks rows written empty; a float NaN is written empty too.
struct CsvColumn {
  enum class Kind { kInt, kFloat, kBool, kText };
  Kind kind = Kind::kInt;
  const std::int64_t* ints = nullptr;
  const double* floats = nullptr;
  const bool* flags = nullptr;
  const bool* missing = nullptr;
  const std::string_view* texts = nullptr;
};

// Appends the text of `value` as the interpreter's repr(value) gives it
// ("inf", "-0.0", "1e-05", "1e+16"); NaN gives "nan".
void append_float_repr(std::string& out, double value);

// Appends `text` as a CSV field.
void append_csv_text(std::string& out, std::string_view text);

// The lines of `rows` rows of `columns`, each ended by LF; empty when there
// are no columns or no rows.
std::string csv_lines(const std::vector<CsvColumn>& columns, std::size_t rows);

}  // namespace unitlearn

#endif  // UNITLEARN_SCORE_CSV_LINES_H_
