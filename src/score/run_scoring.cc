/*
 * Makes one run in memory while an observer records its percepts, then scores what the run left.
 * The curves are checked first, since a mismatch ends the scoring early; then the lexicon is
 * ranked and scored, and last the percepts are segmented against the gold stream. The record and
 * the ranking belong to the one call.
 */
#include "score/run_scoring.h"

#include <limits>
#include <unordered_set>
#include <utility>

#include "score/curve_values.h"
#include "score/percept_record.h"
#include "score/sha256.h"
#include "score/tenths.h"

namespace unitlearn {

ScoringCondition::ScoringCondition(const std::string& data_file, std::string stream,
                                   const std::vector<std::string>& tokens,
                                   const std::vector<long>& record_ends, GoldUnits units)
    : gold_(tokens, record_ends), segmented_(!tokens.empty()), units_(std::move(units)) {
  files_.emplace(data_file, std::move(stream));
  // Keeps the first occurrence of each word, in list order; the views stay valid because units_ is
  // not changed meanwhile.
  std::unordered_set<std::string_view> seen;
  for (const std::string& word : units_.words) {
    if (seen.insert(word).second) distinct_words_.push_back(word);
  }
}

RunScores score_run(const ScoringCondition& condition, const ScoringJob& job,
                    const StopSource* stop) {
  PerceptRecord record(condition.segmented() ? &condition.gold() : nullptr);
  RunOptions options;
  // The observer holds a reference, so the record must outlive the run.
  options.observer = [&record](const StepView& step) { record.record(step); };
  options.stop = stop;
  options.keep_final_lexicon = true;
  RunResult result = run_files(job.parameter_file, condition.files(), options);

  RunScores out;
  out.status = result.status;
  out.report = std::move(result.report);
  out.complete = result.complete;
  out.steps = record.steps();
  out.result_sha256 = sha256_hex(result.result_file ? *result.result_file : std::string());
  // The lexicon after the last step: none without a step.
  if (out.complete && out.steps != 0) out.lexicon = std::move(result.final_lexicon);
  if (out.complete) {
    auto values = curve_values(*result.result_file);
    if (!values || values->size() != job.curve_values) {
      out.needs_reference = true;
      return out;
    }
    out.curves = std::move(*values);
  }

  // The ranking views the strings in out.lexicon, so the lexicon has to be moved into place before
  // this and left alone while the ranking is used.
  const Ranking ranking(out.lexicon);
  out.items = gold_places(ranking, condition.units());
  LexiconScores lexicon = lexicon_scores(out.lexicon, ranking, condition.units(),
                                         condition.distinct_words(), job.top_k, job.word_list);
  // Without gold tokens or steps, the slots from 5 on stay NaN.
  out.scores.fill(std::numeric_limits<double>::quiet_NaN());
  out.scores[0] = lexicon.words_in_top_k;
  out.scores[1] = lexicon.word_minus_part_word;
  out.scores[2] = lexicon.precision;
  out.scores[3] = lexicon.recall;
  out.scores[4] = lexicon.f;
  if (condition.segmented() && out.steps != 0) {
    // Unit ends are no longer kept once the walk fails, so segment would work on an incomplete
    // list.
    if (!record.walks_gold()) {
      out.needs_reference = true;
      return out;
    }
    Segmentation s =
        segment(condition.gold(), record, step_tenths(record.chars_read(), job.stream_length));
    for (std::size_t k = 0; k < kSegmentationScores; ++k) out.scores[5 + k] = s.overall[k];
    out.tenths = std::move(s.tenths);
  }
  return out;
}

}  // namespace unitlearn
