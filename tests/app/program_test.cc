// Whole runs of the program, compared byte for byte with the result files
// and reports they must leave.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/program_runner.h"
#include "support/run_settings.h"

namespace unitlearn::testing {
namespace {

// "u17/" and the like: distinct unit texts for preloaded lexicons.
std::string unit_name(int i) {
  std::string name = "u";
  name += std::to_string(i);
  name += "/";
  return name;
}

// " 2 " and the like: a number line's text without its line end.
std::vector<std::string> zeros(int n) { return std::vector<std::string>(n, " 0 "); }

std::vector<std::string> concat(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// A run that ended through a failure: its status and its one report.
void expect_failure(const ProgramResult& r, int status, const std::string& text) {
  EXPECT_EQ(r.exit_status, status);
  EXPECT_TRUE(is_failure_report(r.output, text)) << r.output;
}

class ProgramTest : public ::testing::Test {
 protected:
  // Leaves resp98.tmp as it stands, so a test can put an old result there first, or run several
  // times in the same directory.
  ProgramResult run(const Settings& settings, const std::string& data) {
    dir_.write("prm98.tmp", settings.file());
    dir_.write(settings.data_file, data);
    return run_program(dir_);
  }
  std::string result() { return dir_.read("resp98.tmp"); }

  ScratchDir dir_;
};

// One record is the step, the characters read, the window, the number of units in the percept, its
// text and the number of lexicon entries, followed by a unit and its weight for each entry. The
// three records take 8, 10 and 12 lines.
const std::vector<std::string> kThreeStepTrace = {
    " 1 ", " 7 ", "ab/cd//", " 1 ", "ab/", " 1 ", "ab/", " 2 ",
    " 2 ", " 7 ", "cd//", " 1 ", "cd/", " 2 ", "cd/", " 2 ", "ab/", " 1.75 ",
    " 3 ", " 14 ", "ab/cd//", " 2 ", "ab/cd/", " 3 ", "cd/", " 2.75 ", "ab/", " 2 ",
    "ab/cd/", " 2 "};

// Ten values for each target, in the order of the targets: ab/ first, then cd/. Each of the three
// steps falls in a column of its own, so the first three values are the weights from the trace,
// with 0 for cd/ at step 1 when it is not yet known.
const std::vector<std::string> kThreeStepCurves = concat(
    {{"curves", " 2 ", " 1.75 ", " 2 "}, zeros(7), {" 0 ", " 2 ", " 2.75 "}, zeros(7)});

TEST_F(ProgramTest, TraceRecordsThenCurves) {
  ProgramResult r = run(Settings{}, "ab/cd//ab/cd//");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(result(), result_lines(concat({kThreeStepTrace, kThreeStepCurves})));
}

// Parameter files that differ only in how their fields are laid out, or in
// what they carry past the last field, configure the same run.
TEST_F(ProgramTest, ParameterFileLayoutsOfTheSameRun) {
  const std::string expected = result_lines(concat({kThreeStepTrace, kThreeStepCurves}));
  // The fields from the decay on. A case that uses it must supply the data file, report mode, seed
  // and preload flag first, along with the preload block if it has one.
  const std::string tail = ".25\r\n.125\r\n1\r\n3\r\n10\r\n2\r\n1\r\n.5\r\n1.5\r\n14\r\n2\r\nab/\r\ncd/\r\n";
  struct Case {
    const char* name;
    std::string file;
  } cases[] = {
      {"one line, commas", "data.txt,1,1,0,.25,.125,1,3,10,2,1,.5,1.5,14,2,ab/,cd/\r\n"},
      {"blanks around fields", "  data.txt  ,  1 , 1 ,0\r\n" + tail},
      {"quoted texts", "\"data.txt\"\r\n1\r\n\"1\"\r\n0\r\n\".25\"\r\n\".125\"\r\n1\r\n3\r\n10\r\n2\r\n"
                       "1\r\n.5\r\n1.5\r\n14\r\n2\r\n\"ab/\"\r\n\"cd/\"\r\n"},
      {"preload flag 2 reads no block", "data.txt\r\n1\r\n1\r\n2\r\n" + tail},
      {"preload flag 1.5 reads no block", "data.txt\r\n1\r\n1\r\n1.5\r\n" + tail},
      {"preload of 0 entries", "data.txt\r\n1\r\n1\r\n1\r\n0\r\n" + tail},
      {"seed with trailing letters", "data.txt\r\n1\r\n1xyz\r\n0\r\n" + tail},
      {"rest of the file ignored", "data.txt\r\n1\r\n1\r\n0\r\n" + tail + "more\r\n1,2,3\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.write("prm98.tmp", c.file);
    dir_.write("data.txt", "ab/cd//ab/cd//");
    ProgramResult r = run_program(dir_);
    EXPECT_EQ(r.exit_status, 0) << r.output;
    EXPECT_EQ(result(), expected);
  }
}

TEST_F(ProgramTest, FirstLineBytes) {
  run(Settings{}, "ab/cd//ab/cd//");
  // Checked without result_lines, so the number format is pinned independently: a place for the
  // sign, the digit, a trailing blank and a two-byte line end.
  EXPECT_EQ(result().substr(0, 5), std::string(" 1 \r\n"));
}

TEST_F(ProgramTest, FinalLexiconThenCurves) {
  Settings s;
  s.report_mode = "2";
  ProgramResult r = run(s, "ab/cd//ab/cd//");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(result(),
            result_lines(concat({{" 3 ", "cd/", " 2.75 ", "ab/", " 2 ", "ab/cd/", " 2 "},
                                 kThreeStepCurves})));
}

TEST_F(ProgramTest, OtherReportModesWriteTheCurvesAlone) {
  // Only exactly 1 and 2 select the trace and the final lexicon; 1.5 is not rounded to either.
  for (const char* mode : {"0", "3", "-1", "1.5"}) {
    Settings s;
    s.report_mode = mode;
    ProgramResult r = run(s, "ab/cd//ab/cd//");
    EXPECT_EQ(r.exit_status, 0) << mode;
    EXPECT_EQ(result(), result_lines(kThreeStepCurves)) << mode;
  }
}

TEST_F(ProgramTest, NoTargetsLeavesJustTheCurvesLine) {
  Settings s;
  s.report_mode = "0";
  s.targets = {};
  run(s, "ab/cd//ab/cd//");
  EXPECT_EQ(result(), "curves\r\n");
}

TEST_F(ProgramTest, SixteenStepCurves) {
  Settings s;
  s.report_mode = "0";
  s.stream_length = "100";
  s.targets = {"ab/", "ab/cd/"};
  std::string data;
  // Fifteen records of 7 characters give 105, enough to pass the stream length of 100.
  for (int i = 0; i < 15; ++i) data += "ab/cd//";
  ProgramResult r = run(s, data);
  EXPECT_EQ(r.exit_status, 0);
  // A column holds the mean weight over its steps. Steps 1 to 3 make up the first: (2 + 1.75 + 2)
  // / 3 = 1.916667 for ab/ and (0 + 0 + 2) / 3 = .6666667 for ab/cd/. Steps 5 and 6 make up the
  // third: (3.5 + 4.25) / 2 = 3.875 for ab/cd/. For ab/ the .875 of step 6 enters as 0, so (1.25 +
  // 0) / 2 = .625.
  EXPECT_EQ(result(),
            result_lines(concat({{"curves", " 1.916667 ", " 1.625 ", " .625 "}, zeros(7),
                                 {" .6666667 ", " 2.75 ", " 3.875 ", " 5 ", " 6.125 ",
                                  " 7.25 ", " 8.375 ", " 9.5 ", " 10.25 ", " 11.375 "}})));
}

// The trace of the sixteen-step run: each step's chars_read and the weights
// of the two targets, read back from the trace records.
TEST_F(ProgramTest, SixteenStepTraceWeights) {
  Settings s;
  s.stream_length = "100";
  s.targets = {"ab/", "ab/cd/"};
  std::string data;
  for (int i = 0; i < 15; ++i) data += "ab/cd//";
  ASSERT_EQ(run(s, data).exit_status, 0);
  std::vector<std::string> lines;
  std::string file = result();
  for (std::size_t at = 0, end; (end = file.find("\r\n", at)) != std::string::npos; at = end + 2) {
    lines.push_back(file.substr(at, end - at));
  }
  // From step 4 on ab/ loses .375 a step, the decay of .25 plus the interference of .125, while
  // ab/cd/ gains .75. After .125 at step 8 the next loss would take ab/ below zero, and it is gone
  // from step 9. Step 16 has ab/cd/ at 2 + 13 * .75 = 11.75.
  struct Step {
    const char* chars_read;
    const char* ab;     // "" when missing
    const char* ab_cd;  // "" when missing
  } expected[] = {{" 7 ", " 2 ", ""},          {" 7 ", " 1.75 ", ""},
                  {" 14 ", " 2 ", " 2 "},      {" 21 ", " 1.625 ", " 2.75 "},
                  {" 28 ", " 1.25 ", " 3.5 "}, {" 35 ", " .875 ", " 4.25 "},
                  {" 42 ", " .5 ", " 5 "},     {" 49 ", " .125 ", " 5.75 "},
                  {" 56 ", "", " 6.5 "},       {" 63 ", "", " 7.25 "},
                  {" 70 ", "", " 8 "},         {" 77 ", "", " 8.75 "},
                  {" 84 ", "", " 9.5 "},       {" 91 ", "", " 10.25 "},
                  {" 98 ", "", " 11 "},        {" 105 ", "", " 11.75 "}};
  std::size_t at = 0;
  for (int step = 1; step <= 16; ++step) {
    SCOPED_TRACE(step);
    // Six fixed lines open a record, and they must exist before they are indexed below.
    ASSERT_LT(at + 6, lines.size());
    EXPECT_EQ(lines[at], " " + std::to_string(step) + " ");
    EXPECT_EQ(lines[at + 1], expected[step - 1].chars_read);
    // The sixth line says how many unit and weight pairs follow, which is the only way to find
    // where the next record starts.
    int count = std::stoi(lines[at + 5]);
    std::string ab, ab_cd;
    for (int i = 0; i < count; ++i) {
      const std::string& unit = lines[at + 6 + 2 * i];
      if (unit == "ab/") ab = lines[at + 7 + 2 * i];
      if (unit == "ab/cd/") ab_cd = lines[at + 7 + 2 * i];
    }
    // A unit that is not among the pairs leaves its string empty, which matches the "" in the
    // table.
    EXPECT_EQ(ab, expected[step - 1].ab);
    EXPECT_EQ(ab_cd, expected[step - 1].ab_cd);
    at += 6 + 2 * count;
  }
  EXPECT_EQ(lines[at], "curves");
}

TEST_F(ProgramTest, NoStepWithoutTargets) {
  for (const char* length : {"0", "-5"}) {
    Settings s;
    s.report_mode = "2";
    s.stream_length = length;
    s.targets = {};
    s.preload = {"1", "3", "x/", "1.5", "y/", "-2", "z/", "0"};
    // The data file is empty, yet the run ends normally: with no step to make, nothing is read
    // from it.
    ProgramResult r = run(s, "");
    EXPECT_EQ(r.exit_status, 0) << length;
    // The preloaded lexicon, its negative weight left out; the count line
    // gives the pairs that follow.
    EXPECT_EQ(result(), result_lines({" 2 ", "x/", " 1.5 ", "z/", " 0 ", "curves"})) << length;
  }
}

TEST_F(ProgramTest, NoStepWithTargetsOverflowsAtTheLastColumn) {
  Settings s;
  s.stream_length = "0";
  // Old content makes it visible that the result file was emptied before the overflow, and that
  // not even the curves line was written.
  dir_.write("resp98.tmp", "old content");
  ProgramResult r = run(s, "ab//");
  expect_failure(r, 6, "Dépassement de capacité");
  EXPECT_EQ(result(), "");
}

TEST_F(ProgramTest, OneRecordOfOneItem) {
  Settings s;
  s.stream_length = "4";
  s.targets = {};
  ProgramResult r = run(s, "ab//");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(result(), result_lines({" 1 ", " 4 ", "ab//", " 1 ", "ab/", " 1 ", "ab/", " 2 ",
                                    "curves"}));
}

TEST_F(ProgramTest, StreamLongerThanStreamLengthEndsAtTheNextLoopTest) {
  Settings s;
  s.stream_length = "7";
  ProgramResult r = run(s, "ab/cd//ab/cd//");
  EXPECT_EQ(r.exit_status, 0);
  // The first two records take 8 + 10 = 18 lines.
  std::vector<std::string> two_steps(kThreeStepTrace.begin(), kThreeStepTrace.begin() + 18);
  // No column closes (7 is never below 7 - 5); column 1 is divided by its
  // two steps at the end of the run.
  EXPECT_EQ(result(),
            result_lines(concat({two_steps, {"curves", " 1.875 "}, zeros(9), {" 1 "},
                                 zeros(9)})));
}

TEST_F(ProgramTest, StreamShorterThanStreamLengthStopsWithTraceKept) {
  Settings s;
  // The default stream length is 14 and only 7 characters are there. The two steps they allow stay
  // in the file, but the failure leaves no curves line.
  ProgramResult r = run(s, "ab/cd//");
  expect_failure(r, 62, "Entrée hors des limites du fichier");
  std::vector<std::string> two_steps(kThreeStepTrace.begin(), kThreeStepTrace.begin() + 18);
  EXPECT_EQ(result(), result_lines(two_steps));
}

TEST_F(ProgramTest, EmptyDataFileStopsAtTheFirstRead) {
  Settings s;
  ProgramResult r = run(s, "");
  expect_failure(r, 62, "Entrée hors des limites du fichier");
  EXPECT_EQ(result(), "");
}

TEST_F(ProgramTest, MissingParameterFileLeavesResultFileAlone) {
  // The parameter file is read before the result file is opened, so a run that cannot start must
  // not destroy an earlier result.
  dir_.write("resp98.tmp", "from an earlier run\r\n");
  ProgramResult r = run_program(dir_);
  expect_failure(r, 53, "Fichier non trouvé");
  EXPECT_EQ(result(), "from an earlier run\r\n");
}

TEST_F(ProgramTest, MissingDataFileLeavesResultFileEmpty) {
  // Here the parameters are good, so the result file is emptied before the data file turns out to
  // be missing. `exists` tells the emptied file from one that was removed.
  dir_.write("resp98.tmp", "from an earlier run\r\n");
  dir_.write("prm98.tmp", Settings{}.file());
  ProgramResult r = run_program(dir_);
  expect_failure(r, 53, "Fichier non trouvé");
  bool exists = false;
  EXPECT_EQ(dir_.read("resp98.tmp", &exists), "");
  EXPECT_TRUE(exists);
}

// Characters read are counted as a single, exact up to 2^24 = 16,777,216:
// a longer stream length would never be reached.  It is refused before the
// data file is opened (none exists here), after the old result is emptied.
TEST_F(ProgramTest, StreamLengthBeyondTheExactCountIsRefusedBeforeReading) {
  // 16,777,218 is the next single above 2^24, so the list starts at the smallest value that must
  // be refused.
  for (const char* length : {"16777218", "16777219", "2E7", "5E7", "1E30"}) {
    SCOPED_TRACE(length);
    Settings s;
    s.stream_length = length;
    dir_.write("resp98.tmp", "from an earlier run\r\n");
    dir_.write("prm98.tmp", s.file());
    ProgramResult r = run_program(dir_);
    expect_failure(r, 6, "Dépassement de capacité");
    EXPECT_EQ(result(), "");
  }
}

// The longest stream, and 16,777,217, which is stored as the same single,
// run to their end.  Records of one long item keep the steps few.
TEST_F(ProgramTest, LongestStreamLengthRunsNormally) {
  // A record has 998 + 2 = 1000 characters, so 16,780 of them give 16,780,000, just more than the
  // longest stream needs. The target below is the record without its last slash, the text of its
  // single unit.
  const std::string record = std::string(998, 'a') + "//";
  std::string data;
  data.reserve(16780 * record.size());
  for (int i = 0; i < 16780; ++i) data += record;
  Settings s;
  s.report_mode = "2";
  s.min_units = "1";
  s.max_units = "1";
  s.max_items = "1";
  s.targets = {record.substr(0, 999)};
  std::string results[2];
  const char* lengths[2] = {"16777216", "16777217"};
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(lengths[k]);
    s.stream_length = lengths[k];
    ProgramResult r = run(s, data);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.output, "");
    results[k] = result();
    EXPECT_NE(results[k].find("curves\r\n"), std::string::npos);
  }
  // 16,777,217 lies halfway between two singles and rounds to the even one, 16,777,216, so both
  // runs must leave the same bytes.
  EXPECT_EQ(results[0], results[1]);
}

TEST_F(ProgramTest, ParameterFailuresLeaveResultFileAlone) {
  struct Case {
    const char* name;
    Settings settings;
    int status;
    const char* text;
  };
  Settings max_items_11;
  max_items_11.max_items = "11";
  Settings too_many_targets;
  // 1489 still fits a 16-bit integer and fails as a subscript with 9, while 40000 does not fit and
  // overflows with 6. 32767.5 rounds to 32768, one above the largest such integer, and overflows
  // too.
  too_many_targets.target_count = "1489";
  Settings huge_target_count;
  huge_target_count.target_count = "40000";
  Settings half_past_limit;
  half_past_limit.target_count = "32767.5";
  Settings preload_1001;
  preload_1001.preload = {"1", "1001"};
  for (int i = 1; i <= 1000; ++i) {
    preload_1001.preload.push_back(unit_name(i));
    preload_1001.preload.push_back("1");
  }
  Settings short_file;
  short_file.targets = {"ab/"};
  // Announces two targets where the file holds one, so reading the second runs into the end of the
  // file.
  short_file.target_count = "2";
  Settings overflow_seed;
  // Beyond the largest single, which is about 3.4E38.
  overflow_seed.seed = "1E39";

  const Case cases[] = {
      {"too many targets", too_many_targets, 9, "Indice en dehors des limites"},
      {"huge target count", huge_target_count, 6, "Dépassement de capacité"},
      {"target count 32767.5", half_past_limit, 6, "Dépassement de capacité"},
      {"preload of 1001", preload_1001, 9, "Indice en dehors des limites"},
      {"file ends early", short_file, 62, "Entrée hors des limites du fichier"},
      {"seed beyond a single", overflow_seed, 6, "Dépassement de capacité"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.write("resp98.tmp", "old");
    ProgramResult r = run(c.settings, "ab/cd//ab/cd//");
    expect_failure(r, c.status, c.text);
    // All of these fail while the parameters are read, before the result file is opened, so the
    // old content stays.
    EXPECT_EQ(result(), "old");
  }

  // Unlike the cases above, this value gets through the reading of the parameters and fails in the
  // first step. By then the result file has been opened, so it is empty instead of "old".
  SCOPED_TRACE("max_items 11 stops the first step");
  dir_.write("resp98.tmp", "old");
  ProgramResult r = run(max_items_11, "ab/cd//ab/cd//");
  expect_failure(r, 9, "Indice en dehors des limites");
  EXPECT_EQ(result(), "");
}

TEST_F(ProgramTest, PreloadOfExactlyAThousand) {
  Settings s;
  s.report_mode = "2";
  s.stream_length = "0";
  s.targets = {};
  // The largest preload that is accepted; one entry more is refused with 9. The entries come out
  // in the order in which they were given.
  s.preload = {"1", "1000"};
  std::vector<std::string> expected = {" 1000 "};
  for (int i = 1; i <= 1000; ++i) {
    s.preload.push_back(unit_name(i));
    s.preload.push_back("1");
    expected.push_back(unit_name(i));
    expected.push_back(" 1 ");
  }
  expected.push_back("curves");
  ProgramResult r = run(s, "");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(result(), result_lines(expected));
}

TEST_F(ProgramTest, ArgumentsOtherThanHelpAreRefused) {
  EXPECT_EQ(run_program(dir_, {"--help"}).exit_status, 0);
  EXPECT_EQ(run_program(dir_, {"--bogus"}).exit_status, 2);
  // Starts as true so that the check below passes only if the read has set it to false.
  bool exists = true;
  dir_.read("resp98.tmp", &exists);
  EXPECT_FALSE(exists);
}

// A controlling program stops a run with SIGTERM: the run ends as after a
// break, its result file closed with every record written and no "curves".
TEST_F(ProgramTest, TerminationSignalEndsTheRunAsABreak) {
  Settings s;
  s.stream_length = "1000000";
  dir_.write("prm98.tmp", s.file());
  // A data stream that never ends keeps the run going until it is stopped.
  ASSERT_EQ(::mkfifo(dir_.file("data.txt").c_str(), 0600), 0);
  StartedProgram started = start_program(dir_);
  // Opening a pipe for writing waits for a reader, so the program has to be started first. `feed`
  // stays open until the run is over: closing it earlier would end the data, and the run would
  // stop with 62 instead of the break.
  int feed = ::open(dir_.file("data.txt").c_str(), O_WRONLY);
  ASSERT_GE(feed, 0);
  const std::string records = "ab/cd//ab/cd//";
  ASSERT_EQ(::write(feed, records.data(), records.size()), static_cast<ssize_t>(records.size()));
  // Once the trace of the records fed is in, the run waits in its read.
  ::usleep(200000);
  ::kill(started.pid, SIGTERM);
  ProgramResult r = finish_program(started);
  ::close(feed);
  EXPECT_EQ(r.exit_status, 130);
  EXPECT_EQ(r.output, "*Rupture*");
  const std::string file = result();
  EXPECT_EQ(file.find("curves"), std::string::npos);
  // A prefix is enough, since how many records are written when the signal arrives depends on
  // timing. The next check makes sure that the file ends at a whole line.
  EXPECT_TRUE(result_lines(kThreeStepTrace).starts_with(file)) << file;
  EXPECT_TRUE(file.empty() || file.ends_with("\r\n"));
}

}  // namespace
}  // namespace unitlearn::testing
