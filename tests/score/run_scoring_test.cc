/*
 * Runs a small job through score_run and compares the outcome with a separate run of the same
 * files. The helpers describe one consistent input: stream_text, tokens and record_ends cover the
 * same 12 records, settings gives the parameters for them, and condition and job hand both to
 * score_run. Other tests change one part at a time, to show which runs keep steps but no lexicon
 * and which mismatches set needs_reference.
 */
#include "score/run_scoring.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "score/curve_values.h"
#include "score/sha256.h"
#include "support/run_settings.h"

namespace unitlearn {
namespace {

using testing::Settings;

// Two words in records of two: "ab/cd/" and "ef/", 12 records.
std::string stream_text() {
  std::string s;
  // Each record has 10 characters, the extra slash ending it, so the stream is 120 characters
  // long.
  for (int i = 0; i < 12; ++i) s += i % 2 == 0 ? "ab/cd/ef//" : "ef/ab/cd//";
  return s;
}

std::vector<std::string> tokens() {
  std::vector<std::string> t;
  for (int i = 0; i < 12; ++i) {
    if (i % 2 == 0) {
      t.insert(t.end(), {"ab/cd/", "ef/"});
    } else {
      t.insert(t.end(), {"ef/", "ab/cd/"});
    }
  }
  return t;
}

std::vector<long> record_ends() {
  std::vector<long> ends;
  // Ends are counted in items, not characters or tokens: a record holds ab, cd and ef, so they
  // fall at 3, 6 and so on up to 36.
  for (long i = 1; i <= 12; ++i) ends.push_back(3 * i);
  return ends;
}

Settings settings() {
  Settings s;
  s.data_file = "stream.txt";
  s.report_mode = "2";
  s.stream_length = std::to_string(stream_text().size());
  s.targets = {"ab/cd/", "ef/"};
  return s;
}

ScoringCondition condition(std::vector<std::string> gold_tokens = tokens()) {
  return ScoringCondition("stream.txt", stream_text(), gold_tokens, record_ends(),
                          {{"ab/cd/", "ef/"}, {"cd/ef/"}, {"ab/ef/"}});
}

ScoringJob job(const Settings& s) {
  ScoringJob j;
  j.parameter_file = s.file();
  j.stream_length = std::stof(s.stream_length);
  // Ten values are expected for each target, 20 for the two in settings; a count that does not fit
  // the parameter file sets needs_reference.
  j.curve_values = 10 * s.targets.size();
  j.top_k = 2;
  j.word_list = {false, 1.5, 0};
  return j;
}

TEST(RunScoring, ACompleteRunFromItsLexiconResultFileAndSteps) {
  ScoringCondition c = condition();
  Settings s = settings();
  // The same run followed by an observer: what each step left.
  std::vector<std::pair<std::string, float>> last;
  std::size_t steps = 0;
  RunOptions options;
  options.observer = [&](const StepView& step) {
    ++steps;
    // Clearing at each step leaves only the units and weights of the last step once the run is
    // over.
    last.clear();
    for (std::size_t r = 0; r < step.unit_count(); ++r) {
      last.emplace_back(std::string(step.unit(r)), step.weight(r));
    }
  };
  RunResult plain = run_files(s.file(), c.files(), options);
  ASSERT_TRUE(plain.complete);
  EXPECT_TRUE(plain.final_lexicon.units.empty());  // not asked for

  RunScores r = score_run(c, job(s));
  EXPECT_FALSE(r.needs_reference);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.steps, steps);
  // The digest comes from the other run's result file, so this holds only if both runs write the
  // same bytes.
  EXPECT_EQ(r.result_sha256, sha256_hex(*plain.result_file));
  // The sizes must agree before the loop indexes both lists.
  ASSERT_EQ(r.lexicon.units.size(), last.size());
  for (std::size_t k = 0; k < last.size(); ++k) {
    EXPECT_EQ(r.lexicon.units[k], last[k].first);
    EXPECT_EQ(r.lexicon.weights[k], last[k].second);
  }
  EXPECT_EQ(r.curves, *curve_values(*plain.result_file));
  // One item for each gold unit: two words and one unit in each of the other two lists.
  EXPECT_EQ(r.items.size(), 4u);
  EXPECT_FALSE(std::isnan(r.scores[5]));  // segmented
  EXPECT_FALSE(r.tenths.empty());
}

TEST(RunScoring, FailuresAndStopsKeepTheirStepsButNoLexicon) {
  ScoringCondition c = condition();
  Settings too_long = settings();
  // More than the 120 characters there are, so the run takes some steps and then fails.
  too_long.stream_length = "400";
  RunScores failed = score_run(c, job(too_long));
  EXPECT_EQ(failed.status, 62);
  EXPECT_FALSE(failed.complete);
  EXPECT_GT(failed.steps, 0u);
  EXPECT_TRUE(failed.lexicon.units.empty());
  EXPECT_TRUE(failed.curves.empty());
  EXPECT_EQ(failed.items[0].rank, 0);
  EXPECT_FALSE(std::isnan(failed.scores[5]));  // what it took is scored

  StopSource stop;
  // The stop is requested before the run starts, which is why no step is taken.
  stop.request_stop();
  RunScores stopped = score_run(c, job(settings()), &stop);
  EXPECT_EQ(stopped.status, kBreakStatus);
  EXPECT_EQ(stopped.steps, 0u);
  EXPECT_TRUE(std::isnan(stopped.scores[5]));  // no step: nothing to segment
}

TEST(RunScoring, NoStepNoLexiconEvenWithAPreload) {
  ScoringCondition c("stream.txt", stream_text(), {}, {}, {});
  Settings s = settings();
  s.stream_length = "0";
  s.targets = {};
  s.preload = {"1", "1", "ab/", "2"};
  ScoringJob j = job(s);
  j.curve_values = 0;
  RunScores r = score_run(c, j);
  EXPECT_TRUE(r.complete);
  EXPECT_EQ(r.steps, 0u);
  // The preloaded ab/ is not reported, because score_run gives the lexicon as a step left it and
  // there was none.
  EXPECT_TRUE(r.lexicon.units.empty());
}

TEST(FinalLexicon, ThePairsReportModeTwoWritesOnlyAfterANormalEnd) {
  // No step: the preloaded lexicon, without its negative weights.
  Settings s = settings();
  s.stream_length = "0";
  s.targets = {};
  s.report_mode = "0";
  // After the flag and the count of 3 come pairs of unit and weight. The -1 of cd/ drops it, while
  // ef/ at 0 stays: only weights below zero are left out.
  s.preload = {"1", "3", "ab/", "2", "cd/", "-1", "ef/", "0"};
  FileMap files = {{"stream.txt", stream_text()}};
  RunOptions options;
  // The final lexicon is kept only on request; the same run without this option returns it empty.
  options.keep_final_lexicon = true;
  RunResult r = run_files(s.file(), files, options);
  ASSERT_TRUE(r.complete);
  EXPECT_EQ(r.final_lexicon.units, (std::vector<std::string>{"ab/", "ef/"}));
  EXPECT_EQ(r.final_lexicon.weights, (std::vector<float>{2, 0}));
  // A failure keeps none.
  s.stream_length = "400";
  s.targets = {"ab/"};
  RunResult failed = run_files(s.file(), files, options);
  EXPECT_EQ(failed.status, 62);
  EXPECT_TRUE(failed.final_lexicon.units.empty());
}

TEST(RunScoring, WhatOnlyTheReferenceScoresIsFlagged) {
  // Gold tokens the units do not walk.
  std::vector<std::string> wrong = tokens();
  // The gold stream now has ef where the text has cd, so the units taken no longer match it.
  wrong[0] = "ab/";
  EXPECT_TRUE(score_run(condition(wrong), job(settings())).needs_reference);
  // Curves that are not what the parameter file asks for.
  ScoringJob j = job(settings());
  // The two targets call for 20 values, not 30.
  j.curve_values = 30;
  EXPECT_TRUE(score_run(condition(), j).needs_reference);
  // No gold tokens: nothing to walk.
  RunScores plain = score_run(condition({}), job(settings()));
  EXPECT_FALSE(plain.needs_reference);
  EXPECT_TRUE(std::isnan(plain.scores[5]));
}

}  // namespace
}  // namespace unitlearn
