#include "report/result_file.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "textio/memory_host.h"
#include "textio/number_format.h"
#include "textio/output_file.h"

namespace unitlearn {
namespace {

// The bytes a writer leaves in a result file.
std::string written(const std::function<void(OutputFile&)>& write) {
  MemoryHost host;
  std::unique_ptr<OutputFile> file = OutputFile::open(host, "resp98.tmp");
  write(*file);
  file->close();
  return *host.file("resp98.tmp");
}

std::string number_line(float value) { return format_number(value) + " \r\n"; }

// The pairs as the result file's format has them, from the lexicon's slots.
std::string expected_pairs(const Lexicon& lexicon) {
  std::string pairs;
  float n = 0;
  for (long i = 1; i <= static_cast<long>(lexicon.count); ++i) {
    if (!(lexicon.weight(i) >= 0)) continue;
    pairs += lexicon.unit(i) + "\r\n" + number_line(lexicon.weight(i));
    n += 1;
  }
  return number_line(n) + pairs;
}

// Units of every length around the line blocks' size and far past it, and
// enough of them that pairs fall across every place of the 512-byte buffer.
Lexicon varied_lexicon(long units) {
  Lexicon lexicon;
  for (long k = 1; k <= units; ++k) {
    std::string text(static_cast<std::size_t>(k % 7 == 0 ? 90 + k : k % 60), 'a' + k % 26);
    text += "/";
    lexicon.make_room(k);
    lexicon.set_unit(k, text, 1000.0f / static_cast<float>(k % 37 + 1) - 30.0f);
  }
  lexicon.count = static_cast<float>(units);
  return lexicon;
}

TEST(ResultFileTest, PairsAreTheUnitsAndWeightsLineByLine) {
  struct Case {
    const char* name;
    long units;
    bool ordered;   // the pair count and the pairs from an ordering
    bool changed;   // a weight changed after the ordering
  };
  const Case cases[] = {
      {"preloaded, some weights negative", 300, false, false},
      {"ordered: every slot a pair", 300, true, false},
      {"ordered, then a weight changed", 300, true, true},
      {"as many units as the weights formed at once", 256, true, false},
      {"one more", 257, false, false},
      {"a full lexicon", 996, true, false},
      {"one unit", 1, true, false},
      {"no unit", 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Lexicon lexicon = varied_lexicon(c.units);
    if (c.ordered) lexicon.order(c.units);
    if (c.changed) lexicon.add_to_weight(1, -5000);
    EXPECT_EQ(written([&](OutputFile& f) { write_final_lexicon(f, lexicon); }),
              expected_pairs(lexicon));
  }
}

// Weights of every form (zero, fixed and exponent forms, tiny and huge,
// the ends of the single's range) across the batches the weights are
// formed in.
TEST(ResultFileTest, WeightsOfEveryFormAsWriteNumberWritesThem) {
  const float weights[] = {0.0f,    1e-8f,      1.5e-7f, 0.05f,    0.1234567f, 0.9994f, 1.0f,
                           2.5f,    123.456f,   6343.0f, 9999999.0f, 1e7f,     1.234567e7f,
                           3.4e38f, 1.4e-45f,   -0.5f,   -1e20f,     16777216.0f, 1e-20f};
  constexpr long kUnits = 600;
  Lexicon lexicon;
  for (long k = 1; k <= kUnits; ++k) {
    lexicon.make_room(k);
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "u" + ...
    std::string unit = "u";
    unit += std::to_string(k);
    unit += '/';
    lexicon.set_unit(k, unit, weights[k % std::size(weights)]);
  }
  lexicon.count = kUnits;
  EXPECT_EQ(written([&](OutputFile& f) { write_final_lexicon(f, lexicon); }),
            expected_pairs(lexicon));
}

TEST(ResultFileTest, TraceRecordHeadsItsPairs) {
  Lexicon lexicon = varied_lexicon(120);
  lexicon.order(120);
  StreamWindow stream;
  stream.window = std::string(70, 'w');
  stream.chars_read = 1234;
  PerceptScan scan;
  scan.percept_text = "ab/cd/";
  const std::string expected = number_line(7) + number_line(1234) + std::string(50, 'w') +
                               "\r\n" + number_line(2) + "ab/cd/\r\n" + expected_pairs(lexicon);
  // After other bytes, so that the record starts anywhere in the buffer.
  for (std::size_t lead : {0u, 1u, 100u, 450u, 511u}) {
    SCOPED_TRACE(lead);
    EXPECT_EQ(written([&](OutputFile& f) {
                f.put(std::string(lead, '.'));
                write_trace_record(f, 7, stream, 2, scan, lexicon);
              }),
              std::string(lead, '.') + expected);
  }
}

TEST(ResultFileTest, CountedPositiveOnlyRightAfterAnOrdering) {
  Lexicon lexicon = varied_lexicon(10);
  EXPECT_FALSE(lexicon.counted_positive());
  lexicon.order(10);
  EXPECT_TRUE(lexicon.counted_positive());
  lexicon.count = 9;
  EXPECT_FALSE(lexicon.counted_positive());
  lexicon.count = 10;
  lexicon.lose_everywhere(10, 0.5f);
  EXPECT_FALSE(lexicon.counted_positive());
  lexicon.order(10);
  lexicon.add_unit("new/", 1);
  EXPECT_FALSE(lexicon.counted_positive());
}

}  // namespace
}  // namespace unitlearn
