#include "report/result_file.h"

#include "textio/writer.h"

namespace unitlearn {

namespace {

constexpr long kWindowShown = 50;

// The count line says how many pairs follow, so a reader that trusts it
// never misreads the file (a preloaded lexicon may hold negative weights).
void write_lexicon_pairs(OutputFile& file, const Lexicon& lexicon) {
  const float count = lexicon.count;
  float pairs = 0;
  for (long i = 1; i <= count; ++i) {
    if (lexicon.weight(i) >= 0) pairs += 1;
  }
  write_number(file, pairs, true);
  for (long i = 1; i <= count; ++i) {
    float weight = lexicon.weight(i);
    if (weight >= 0) {
      write_text(file, lexicon.unit(i), true);
      write_number(file, weight, true);
    }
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
