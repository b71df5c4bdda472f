#include "report/result_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/check_point.h"
#include "textio/number_format.h"
#include "textio/writer.h"

namespace unitlearn {

namespace {

constexpr long kWindowShown = 50;

// The weights' lines of up to kBatch pairs (a quarter of a full
// lexicon), formed before any of them is written: each is formed on its
// own, so the forms overlap in the processor (a form made at the place its
// line goes waits for the length of the line before), and they run
// together, not between write-outs through the kernel, which leave the
// caches cold.  About 10 KB on the stack.
constexpr long kBatch = 256;
struct WeightLines {
  float weight[kBatch];
  struct {  // a view, left unset until gathered
    const char* data;
    std::size_t size;
  } unit_line[kBatch];
  NumberLine line[kBatch];
  std::uint8_t size[kBatch];
};

// One pair: the unit's line, then its weight's line (formed beforehand),
// as write_text and write_number would write them.  When both fit the
// file's buffer they are copied there whole, a short unit line as its
// whole block, a fixed size, and the weight's line as its block.
[[gnu::noinline]] void put_pair(OutputFile& file, std::string_view unit_line,
                                const char* weight_line, std::size_t weight_size) {
  file.put(unit_line);
  check_break();  // as write_number would
  file.put(std::string_view(weight_line, weight_size));
}
inline void write_pair(OutputFile& file, std::string_view unit_line, const char* weight_line,
                       std::size_t weight_size) {
  check_break();
  const std::size_t n = unit_line.size();
  if (n <= Lexicon::kLineBlock) [[likely]] {
    if (char* out = file.room(Lexicon::kLineBlock + kMaxNumberLineLength)) [[likely]] {
      std::memcpy(out, unit_line.data(), Lexicon::kLineBlock);
      std::memcpy(out + n, weight_line, kMaxNumberLineLength);
      file.commit(n + weight_size);
      return;
    }
  }
  put_pair(file, unit_line, weight_line, weight_size);
}

// The pairs of the slots from `first` on that `take` lets through, at most
// kBatch slots up to `last`: their weights formed first, then the pairs
// written in slot order.  Returns the slot after the batch.
template <typename Take>
long write_pair_batch(OutputFile& file, const Lexicon& lexicon, long first, long last,
                      WeightLines& lines, Take&& take) {
  const long end = std::min(last + 1, first + kBatch);
  const std::size_t n = static_cast<std::size_t>(end - first);
  // The units' lines are gathered in a loop of their own: their reads,
  // in no order in memory, then overlap.
  for (std::size_t k = 0; k < n; ++k) {
    const long slot = first + static_cast<long>(k);
    lines.weight[k] = lexicon.weight(slot);
    const std::string_view unit_line = lexicon.unit_line(slot);
    lines.unit_line[k] = {unit_line.data(), unit_line.size()};
  }
  format_number_lines(lines.weight, n, lines.line, lines.size);
  for (std::size_t k = 0; k < n; ++k) {
    if (!take(first + static_cast<long>(k))) continue;
    write_pair(file, {lines.unit_line[k].data, lines.unit_line[k].size}, lines.line[k].bytes,
               lines.size[k]);
  }
  return end;
}

// The count line says how many pairs follow, so a reader that trusts it
// never misreads the file (a preloaded lexicon may hold negative weights).
void write_lexicon_pairs(OutputFile& file, const Lexicon& lexicon) {
  const float count = lexicon.count;
  WeightLines lines;
  if (lexicon.counted_positive()) {
    // After an ordering: every slot to count is a pair.
    write_number(file, count, true);
    const long last = static_cast<long>(count);
    for (long i = 1; i <= last;) {
      i = write_pair_batch(file, lexicon, i, last, lines, [](long) { return true; });
    }
    return;
  }
  float pairs = 0;
  for (long i = 1; i <= count; ++i) {
    if (lexicon.weight(i) >= 0) pairs += 1;
  }
  write_number(file, pairs, true);
  // The last slot the counting loop reached (it failed past the slots
  // that exist).
  const long last = count >= 1 ? static_cast<long>(count) : 0;
  for (long i = 1; i <= last;) {
    i = write_pair_batch(file, lexicon, i, last, lines,
                         [&lexicon](long slot) { return lexicon.weight(slot) >= 0; });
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
