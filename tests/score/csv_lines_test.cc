/*
 * Checks CSV writing from single fields up to whole rows. The first two tests run tables of values
 * against the exact text expected, each case on a fresh string because the functions append. The
 * last test puts all four kinds of column through one call, so separators and line ends are
 * covered too.
 */
#include "score/csv_lines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace unitlearn {
namespace {

TEST(CsvLines, FloatsAsTheInterpretersReprWritesThem) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {0.0, "0.0"}, {-0.0, "-0.0"}, {1.0, "1.0"}, {-7.0, "-7.0"}, {0.1, "0.1"},
      {1.0 / 3, "0.3333333333333333"}, {100.0, "100.0"}, {123.456, "123.456"},
      // the fixed form down to 1e-4, the exponent form below
      {1e-4, "0.0001"}, {0.00012345, "0.00012345"}, {1e-5, "1e-05"}, {1.5e-7, "1.5e-07"},
      // and up to 16 digits before the point
      {1e15, "1000000000000000.0"}, {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e+16"}, {1.2345e17, "1.2345e+17"}, {1e22, "1e+22"}, {-1.5e300, "-1.5e+300"},
      {5e-324, "5e-324"}, {1.7976931348623157e308, "1.7976931348623157e+308"},
      {inf, "inf"}, {-inf, "-inf"}, {std::nan(""), "nan"},
  };
  for (const Case& c : cases) {
    std::string out;
    append_float_repr(out, c.value);
    // Comparing text tells -0.0 from 0.0 and lets nan be checked, which as a number equals
    // nothing, itself included.
    EXPECT_EQ(out, c.text) << c.text;
  }
}

TEST(CsvLines, TextsQuotedOnlyWhenTheyMustBe) {
  struct Case {
    std::string_view text;
    const char* field;
  } cases[] = {
      {"", ""}, {"plain", "plain"}, {" e ", " e "}, {",", "\",\""}, {"\"", "\"\"\"\""},
      {"a\nb", "\"a\nb\""}, {"x\ry", "\"x\ry\""}, {"x,y\"z", "\"x,y\"\"z\""},
      {std::string_view("f\0g", 3), nullptr}, {"\xe9h", "\xe9h"},
  };
  for (const Case& c : cases) {
    std::string out;
    append_csv_text(out, c.text);
    // A null field means the text must come back unchanged; the case with a zero byte needs it,
    // since a plain C string would end after the f.
    EXPECT_EQ(out, c.field ? std::string(c.field) : std::string(c.text)) << c.text;
  }
}

TEST(CsvLines, RowsOfEveryKindWithMissingValues) {
  const std::int64_t ints[] = {1, -9223372036854775807 - 1, 3};
  const bool missing[] = {false, false, true};
  // The nan in row two must become an empty field, although append_float_repr alone writes it as
  // nan.
  const double floats[] = {0.5, std::nan(""), 1e16};
  const bool flags[] = {true, false, true};
  const std::string_view texts[] = {"a", "b,c", ""};
  using Kind = CsvColumn::Kind;
  std::vector<CsvColumn> columns(5);
  columns[0] = {Kind::kInt, ints};
  // The same integers under a mask: row three loses its 3 and keeps an empty field.
  columns[1] = {Kind::kInt, ints, nullptr, nullptr, missing};
  columns[2] = {Kind::kFloat, nullptr, floats};
  columns[3] = {Kind::kBool, nullptr, nullptr, flags};
  columns[4] = {Kind::kText, nullptr, nullptr, nullptr, nullptr, texts};
  EXPECT_EQ(csv_lines(columns, 3),
            "1,1,0.5,True,a\n"
            "-9223372036854775808,-9223372036854775808,,False,\"b,c\"\n"
            "3,,1e+16,True,\n");
  EXPECT_EQ(csv_lines(columns, 0), "");
  // Without columns there are no lines at all, not three empty ones.
  EXPECT_EQ(csv_lines({}, 3), "");
}

}  // namespace
}  // namespace unitlearn
