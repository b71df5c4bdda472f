#include "report/result_file.h"

#include <cstring>
#include <string_view>

#include "base/check_point.h"
#include "textio/number_format.h"
#include "textio/writer.h"

namespace unitlearn {

namespace {

constexpr long kWindowShown = 50;

// One pair: the unit's line, then its weight's.  Formed in the file's
// buffer when both fit there, as write_text and write_number would write
// them; a short line is copied as its whole block, a fixed size.
void write_pair(OutputFile& file, std::string_view unit_line, float weight) {
  check_break();
  constexpr std::size_t kWeightLine = kMaxNumberFormLength + 3;
  char* out;
  std::size_t n = unit_line.size();
  if (n <= Lexicon::kLineBlock && (out = file.room(Lexicon::kLineBlock + kWeightLine))) [[likely]] {
    std::memcpy(out, unit_line.data(), Lexicon::kLineBlock);
  } else if ((out = file.room(n + kWeightLine))) {
    std::memcpy(out, unit_line.data(), n);
  } else {
    file.put(unit_line);
    write_number(file, weight, true);
    return;
  }
  n += format_number_into(weight, out + n);
  out[n++] = ' ';
  out[n++] = '\r';
  out[n++] = '\n';
  file.commit(n);
}

// The count line says how many pairs follow, so a reader that trusts it
// never misreads the file (a preloaded lexicon may hold negative weights).
void write_lexicon_pairs(OutputFile& file, const Lexicon& lexicon) {
  const float count = lexicon.count;
  if (lexicon.counted_positive()) {
    // After an ordering: every slot to count is a pair.
    write_number(file, count, true);
    const long last = static_cast<long>(count);
    for (long i = 1; i <= last; ++i) {
      lexicon.prefetch_line(i + 8);
      write_pair(file, lexicon.unit_line(i), lexicon.weight(i));
    }
    return;
  }
  float pairs = 0;
  for (long i = 1; i <= count; ++i) {
    if (lexicon.weight(i) >= 0) pairs += 1;
  }
  write_number(file, pairs, true);
  for (long i = 1; i <= count; ++i) {
    float weight = lexicon.weight(i);
    if (weight >= 0) write_pair(file, lexicon.unit_line(i), weight);
  }
}

}  // namespace

void write_trace_record(OutputFile& file, float step_count, const StreamWindow& stream,
                        float percept_size, const PerceptScan& scan, const Lexicon& lexicon) {
  write_number(file, step_count, true);
  write_number(file, stream.chars_read, true);
  write_text(file, left(stream.window, kWindowShown), true);
  write_number(file, percept_size, true);
  write_text(file, scan.percept_text, true);
  write_lexicon_pairs(file, lexicon);
}

void write_final_lexicon(OutputFile& file, const Lexicon& lexicon) {
  write_lexicon_pairs(file, lexicon);
}

void write_curves_block(OutputFile& file, float target_count, LearningCurves& curves) {
  write_text(file, "curves", true);
  for (long i = 1; i <= target_count; ++i) {
    for (long c = 1; c <= kCurveColumns; ++c) write_number(file, curves.curve.at(i, c), true);
  }
}

}  // namespace unitlearn
