// A run of a study made and scored on the calling thread: the engine's run
// in memory with its percepts recorded (as item spans), then everything
// the run contributes to the study's tables, taken from the run's final
// lexicon (copied once, at the end), its result file and its record.
//
// Many threads may score runs of one condition at once: a condition is
// only read.
#ifndef UNITLEARN_SCORE_RUN_SCORING_H_
#define UNITLEARN_SCORE_RUN_SCORING_H_

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "score/gold_stream.h"
#include "score/lexicon_scores.h"
#include "score/segmentation.h"
#include "unitlearn/unitlearn.h"

namespace unitlearn {

// A stream with its gold lists, ready for its runs.
class ScoringCondition {
 public:
  // `data_file`: the name the runs' parameter files give the stream.
  // `tokens`: the gold segmentation (none: no segmentation scores);
  // `record_ends`: the item positions where records end.
  ScoringCondition(const std::string& data_file, std::string stream,
                   const std::vector<std::string>& tokens, const std::vector<long>& record_ends,
                   GoldUnits units);

  const FileMap& files() const { return files_; }
  const GoldStream& gold() const { return gold_; }
  bool segmented() const { return segmented_; }
  const GoldUnits& units() const { return units_; }
  const std::vector<std::string>& distinct_words() const { return distinct_words_; }

 private:
  FileMap files_;
  GoldStream gold_;
  bool segmented_;
  GoldUnits units_;
  std::vector<std::string> distinct_words_;
};

struct ScoringJob {
  std::string parameter_file;
  // What the parameter file sets: its stream length (the tenths' cut) and
  // 10 x its number of targets (the curve values a complete run writes).
  float stream_length = 0;
  std::size_t curve_values = 0;
  // The k of "words in top k", and the learner's word list.
  double top_k = 0;
  WordList word_list;
};

// The scores columns: words_in_top_k, word_minus_part_word, lexicon
// precision, recall and F, then the twelve segmentation scores.
inline constexpr std::size_t kRunScores = 5 + kSegmentationScores;

struct RunScores {
  int status = 0;
  std::string report;
  bool complete = false;
  std::size_t steps = 0;
  std::string result_sha256;  // of the result file's bytes ("" when none)
  // The final lexicon: empty unless the run ended normally after a step.
  FinalLexicon lexicon;
  // The curve values, a complete run's only.
  std::vector<double> curves;
  // The places of the gold units (words, part-words, nonwords).
  std::vector<Place> items;
  // NaN where not scored (no gold tokens, no step).
  std::array<double, kRunScores> scores{};
  std::vector<TenthScores> tenths;
  // This run cannot be scored here exactly as the reference scores it (its
  // units left the gold stream, or a unit ended without "/", or its curves
  // are not what the parameter file asks for); its other fields are then
  // incomplete.
  bool needs_reference = false;
};

RunScores score_run(const ScoringCondition& condition, const ScoringJob& job,
                    const StopSource* stop = nullptr);

}  // namespace unitlearn

#endif  // UNITLEARN_SCORE_RUN_SCORING_H_
