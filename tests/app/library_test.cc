// The library entry against the program: the same case run in memory, in a
// directory and by the program in its own process gives the same bytes,
// statuses and reports, also with many runs on many threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/case_generator.h"
#include "support/program_runner.h"
#include "support/run_settings.h"
#include "unitlearn/unitlearn.h"

namespace unitlearn {
namespace {

using testing::GeneratedCase;
using testing::ScratchDir;

// What a run leaves, however it was run.
struct Outcome {
  // A status of -1 marks an outcome that was never filled in, so a slot left untouched by a worker
  // thread cannot pass for a normal end.
  int status = -1;
  std::string report;     // the first line of the program's output
  bool has_result = false;
  std::string result;     // resp98.tmp
  // Compares all four members. has_result keeps a result file that is absent apart from one that
  // is there but empty, since both leave result as "".
  bool operator==(const Outcome&) const = default;
};

// Gives the result's size but not its bytes, so two outcomes that differ just in content print
// alike in a failure message.
std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  return out << "status " << o.status << ", report '" << o.report << "', "
             << (o.has_result ? std::to_string(o.result.size()) + " result bytes" : "no result");
}

// Skips the line ends before the text, then cuts at the next one: "\r\nX\r\nY" gives "X", and
// output made of line ends alone gives "". Without a closing line end the count passed to substr
// runs past the end, which substr clamps to the rest of the string.
std::string first_line(const std::string& output) {
  std::size_t start = output.find_first_not_of("\r\n");
  if (start == std::string::npos) return "";
  return output.substr(start, output.find_first_of("\r\n", start) - start);
}

void write_case(const ScratchDir& dir, const GeneratedCase& c) {
  dir.write("prm98.tmp", c.parameter_file);
  for (const auto& [name, bytes] : c.files) {
    // A name may hold directories: "sub/data.txt" needs sub to exist before the write.
    std::filesystem::create_directories(std::filesystem::path(dir.file(name)).parent_path());
    dir.write(name, bytes);
  }
}

Outcome by_program(const GeneratedCase& c) {
  ScratchDir dir;
  write_case(dir, c);
  testing::ProgramResult r = testing::run_program(dir);
  Outcome o;
  o.status = r.exit_status;
  o.report = first_line(r.output);
  o.result = dir.read("resp98.tmp", &o.has_result);
  return o;
}

// Besides turning the RunResult into an Outcome, this checks that its members agree: complete goes
// with status 0, and failure_code repeats the status except after a normal end or a break, where
// it is 0. It uses EXPECT, not ASSERT, and is called on worker threads too.
Outcome in_memory(const GeneratedCase& c, const RunOptions& options = {}) {
  FileMap files(c.files.begin(), c.files.end());
  RunResult r = run_files(c.parameter_file, files, options);
  Outcome o;
  o.status = r.status;
  o.report = r.report;
  o.has_result = r.result_file.has_value();
  if (r.result_file) o.result = *r.result_file;
  EXPECT_EQ(r.complete, r.status == 0);
  EXPECT_EQ(r.failure_code, r.status == 0 || r.status == kBreakStatus ? 0 : r.status);
  return o;
}

Outcome in_directory(const GeneratedCase& c) {
  ScratchDir dir;
  write_case(dir, c);
  RunResult r = run_directory(dir.path());
  Outcome o;
  // Status and report come from the returned RunResult, but the result bytes are read back from
  // disk, so what the run really left there is compared.
  o.status = r.status;
  o.report = r.report;
  o.result = dir.read("resp98.tmp", &o.has_result);
  return o;
}

// Runs `work(i)` for i in 0 to n - 1 on `threads` threads at once.
template <typename F>
void on_threads(int threads, int n, F work) {
  // The shared counter hands each index to exactly one thread, so `work` may write to its own
  // element of a presized vector without a lock. Which thread takes which index, and in what
  // order, is not fixed.
  std::atomic<int> next{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (int i = next++; i < n; i = next++) work(i);
    });
  }
  // The threads use `next` and `work` by reference, so they must end before this returns. Joining
  // also makes what they wrote visible to the caller.
  for (std::thread& t : pool) t.join();
}

TEST(LibraryTest, ManyCasesOnEightThreadsGiveTheProgramsBytes) {
  constexpr int kCases = 96;
  std::vector<GeneratedCase> cases;
  // Sized before the threads start: growing the vector while they write to its elements would move
  // those elements.
  std::vector<Outcome> expected(kCases);
  for (int i = 0; i < kCases; ++i) cases.push_back(testing::generate_case(1000 + i));
  on_threads(8, kCases, [&](int i) { expected[i] = by_program(cases[i]); });

  std::vector<Outcome> memory(kCases), directory(kCases);
  // Two jobs for each case: j = 10 runs case 5 in memory and j = 11 runs it in a directory.
  // Neighbouring indices tend to run at the same time, so both forms of one case overlap with each
  // other and with other cases.
  on_threads(8, 2 * kCases, [&](int j) {
    int i = j / 2;
    if (j % 2 == 0) {
      memory[i] = in_memory(cases[i]);
    } else {
      directory[i] = in_directory(cases[i]);
    }
  });
  int failed = 0, complete = 0;
  for (int i = 0; i < kCases; ++i) {
    EXPECT_EQ(memory[i], expected[i]) << "in memory, case seed " << cases[i].seed;
    EXPECT_EQ(directory[i], expected[i]) << "in a directory, case seed " << cases[i].seed;
    (expected[i].status == 0 ? complete : failed)++;
  }
  // The cases reach both endings.
  EXPECT_GT(complete, kCases / 2);
  // The seeds 1000 to 1095 must give more than 48 normal ends and at least 4 failures; otherwise
  // the comparison above would say little about one of the two endings.
  EXPECT_GT(failed, 3);
}

// A long run over the bundled example, for the stop and observer tests.
GeneratedCase example_case() {
  GeneratedCase c;
  ScratchDir none;
  // The macro must expand to a string literal, because it is joined to the path at compile time.
  std::string root = UNITLEARN_SOURCE_DIR "/examples/language/";
  ScratchDir reader;
  auto slurp = [](const std::string& path) {
    // Binary mode keeps the carriage returns as they are. A file that cannot be opened reads as
    // "", which shows up later as a run that does not end as expected.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  };
  c.parameter_file = slurp(root + "prm98.tmp");
  c.files["stream.txt"] = slurp(root + "stream.txt");
  return c;
}

TEST(LibraryTest, AStopEndsOneRunAsABreakAndLeavesTheOthersAlone) {
  GeneratedCase c = example_case();
  // An undisturbed run serves as the reference both for the runs that must not notice the stop and
  // for the prefix that the stopped one leaves.
  const Outcome full = in_memory(c);
  ASSERT_EQ(full.status, 0) << full;

  constexpr int kRuns = 6;
  constexpr int kStopped = 2;
  StopSource stop;
  std::vector<Outcome> outcomes(kRuns);
  on_threads(kRuns, kRuns, [&](int i) {
    RunOptions options;
    // Only run 2 is given the stop source; the other five keep default options. A stop held in
    // state common to all runs would end them early too, and they would then differ from `full`.
    if (i == kStopped) {
      options.stop = &stop;
      options.observer = [&](const StepView& view) {
        if (view.step == 40) stop.request_stop();
      };
    }
    outcomes[i] = in_memory(c, options);
  });
  for (int i = 0; i < kRuns; ++i) {
    if (i == kStopped) continue;
    EXPECT_EQ(outcomes[i], full) << "run " << i;
  }
  const Outcome& stopped = outcomes[kStopped];
  EXPECT_EQ(stopped.status, 130);
  EXPECT_EQ(stopped.report, "*Rupture*");
  ASSERT_TRUE(stopped.has_result);
  // The size must be strictly smaller, or a stop that had no effect would still pass the prefix
  // check below.
  EXPECT_LT(stopped.result.size(), full.result.size());
  EXPECT_EQ(full.result.compare(0, stopped.result.size(), stopped.result), 0)
      << "a stopped run's result is a prefix of the full one";
  EXPECT_EQ(stopped.result.find("curves"), std::string::npos);
}

TEST(LibraryTest, AStopFromAnotherThreadEndsARunInADirectoryAsABreak) {
  GeneratedCase c = example_case();
  ScratchDir dir;
  write_case(dir, c);
  StopSource stop;
  RunOptions options;
  options.stop = &stop;
  // Makes the stop fall inside the run: the run raises this flag at its first progress call and
  // then spins, and the stopper asks for the stop only after seeing it. Without the exchange a
  // quick run could end before the stop came. It relies on at least one progress call being made.
  std::atomic<bool> started{false};
  // The run waits at its first progress until the stop has been asked for.
  options.progress = [&](double, double) {
    started = true;
    while (!stop.stop_requested()) std::this_thread::yield();
  };
  std::thread stopper([&] {
    while (!started) std::this_thread::yield();
    stop.request_stop();
  });
  RunResult r = run_directory(dir.path(), options);
  // Must come before `stop` and `started` go out of scope, since the thread refers to both;
  // destroying a thread that is still joinable would also end the process.
  stopper.join();
  EXPECT_EQ(r.status, 130);
  EXPECT_EQ(r.report, "*Rupture*");
  EXPECT_FALSE(r.complete);
  EXPECT_EQ(dir.read("resp98.tmp").find("curves"), std::string::npos);
}

TEST(LibraryTest, ObserverSeesWhatTheTraceRecordHolds) {
  // The three-step run whose trace the program tests know byte for byte.
  testing::Settings s;
  std::vector<std::string> seen;
  RunOptions options;
  options.observer = [&](const StepView& v) {
    // The casts print counts without decimals, while the weights go through to_string and get six:
    // 1.75 becomes "1.750000". The pieces are copied into a string because the lines are compared
    // after the run is over.
    std::string line = std::to_string(static_cast<int>(v.step)) + " " +
                       std::to_string(static_cast<int>(v.chars_read)) + " " +
                       std::string(v.window) + " " +
                       std::to_string(static_cast<int>(v.percept_size)) + " " +
                       std::string(v.percept_text) + " [";
    for (std::size_t k = 0; k < v.percept_unit_count(); ++k) {
      line += std::string(v.percept_unit(k)) + ";";
    }
    line += "]";
    for (std::size_t r = 0; r < v.unit_count(); ++r) {
      line += " " + std::string(v.unit(r)) + "=" + std::to_string(v.weight(r));
    }
    seen.push_back(line);
  };
  std::vector<std::pair<double, double>> progress;
  options.progress = [&](double read, double total) { progress.emplace_back(read, total); };
  RunResult r = run_files(s.file(), {{"data.txt", "ab/cd//ab/cd//"}}, options);
  ASSERT_EQ(r.status, 0);
  // Weights are those after the step: ab/ enters with 2 at step 1 and has lost the decay of .25 by
  // step 2, which gives 1.75.
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "1 7 ab/cd// 1 ab/ [ab/;] ab/=2.000000",
                      "2 7 cd// 1 cd/ [cd/;] cd/=2.000000 ab/=1.750000",
                      "3 14 ab/cd// 2 ab/cd/ [ab/;cd/;] cd/=2.750000 ab/=2.000000 "
                      "ab/cd/=2.000000",
                  }));
  // The first step's, then the last one's once the run is over.
  ASSERT_GE(progress.size(), 2u);
  EXPECT_EQ(progress.front(), std::make_pair(7.0, 15.0));
  EXPECT_EQ(progress.back(), std::make_pair(14.0, 15.0));
}

TEST(LibraryTest, AnObserversExceptionEndsTheRunAndReachesTheCaller) {
  GeneratedCase c = example_case();
  ScratchDir dir;
  write_case(dir, c);
  RunOptions options;
  options.observer = [](const StepView& v) {
    if (v.step == 3) throw std::runtime_error("enough");
  };
  // The exception must arrive with its own type, not turned into a status or report.
  EXPECT_THROW(run_directory(dir.path(), options), std::runtime_error);
  // The files were closed: the result holds the steps before, no curves.
  std::string result = dir.read("resp98.tmp");
  EXPECT_EQ(result.find("curves"), std::string::npos);
}

struct NameCase {
  const char* data_file;  // as the parameter file names it
  const char* stored;     // where the data lies ("" for nowhere)
};

TEST(LibraryTest, FileNamesResolveInMemoryAsOnDisk) {
  // Each name is tried on both sides and only their agreement is checked, so a name that fails
  // must fail with the same status and report in memory as on disk.
  const NameCase cases[] = {
      {"data.txt", "data.txt"},       {"./data.txt", "data.txt"},
      {"sub//data.txt", "sub/data.txt"}, {"sub\\data.txt", "sub/data.txt"},
      {"sub/../data.txt", "data.txt"}, {"nosub/../data.txt", "data.txt"},
      {"data.txt/", "data.txt"},      {"data.txt/x", "data.txt"},
      {"sub", "sub/data.txt"},        {"missing.txt", "data.txt"},
      {"nodir/data.txt", "data.txt"}, {"a:data.txt", "data.txt"},
      {"resp98.tmp", ""},             {"prm98.tmp", ""},
      {"/nonexistent-dir/x", ""},     {"da?ta", "data.txt"},
  };
  for (const NameCase& n : cases) {
    testing::Settings s;
    s.data_file = n.data_file;
    s.report_mode = "2";
    GeneratedCase c;
    c.parameter_file = s.file();
    if (*n.stored != 0) c.files[n.stored] = "ab/cd//ab/cd//";
    // An earlier result is present on both sides, so the comparison also covers what becomes of
    // it. It gives the case that names resp98.tmp as its data an existing file.
    c.files["resp98.tmp"] = "old";
    EXPECT_EQ(in_memory(c), by_program(c)) << n.data_file;
  }
  // A name of 129 characters is read; one of 130 is refused.
  for (std::size_t length : {129u, 130u}) {
    // The four characters of ".txt" are taken off first, so the whole name has exactly `length`
    // characters: 125 + 4 = 129.
    std::string name(length - 4, 'n');
    name += ".txt";
    testing::Settings s;
    s.data_file = name;
    GeneratedCase c;
    c.parameter_file = s.file();
    c.files[name] = "ab/cd//ab/cd//";
    EXPECT_EQ(in_memory(c), by_program(c)) << length;
  }
}

TEST(LibraryTest, AMissingDirectoryFailsLikeAMissingPath) {
  RunResult r = run_directory("/nonexistent-unitlearn-dir");
  // 76 is the status for a missing path, unlike the 53 that the program gives for a missing file
  // in a directory that exists.
  EXPECT_EQ(r.status, 76);
  EXPECT_NE(r.report.find("Chemin d'accès introuvable"), std::string::npos) << r.report;
}

TEST(LibraryTest, ParameterReadingGivesEachFieldAndItsBytes) {
  testing::Settings s;
  // Flag 1, a count of 1, then one unit with its weight; these put the preload fields between seed
  // and decay in the list below.
  s.preload = {"1", "1", "ab/", "2"};
  s.seed = "7x";
  ParameterReading p = read_parameter_file(s.file() + "trailing\r\n");
  ASSERT_EQ(p.failure_code, 0) << p.report;
  std::vector<std::string> names;
  for (const ParameterField& f : p.fields) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{
                       "data_file", "report_mode", "seed", "preload_flag", "preload_count", "unit",
                       "weight", "decay", "interference", "min_units", "max_units", "max_items",
                       "new_weight", "match_bonus", "repeat_bonus", "threshold", "stream_length",
                       "target_count", "target", "target"}));
  // `text` is the field alone, while `source` also holds the line end that was consumed. The
  // number read from "7x" is 7.
  EXPECT_EQ(p.fields[2].text, "7x");
  EXPECT_EQ(p.fields[2].source, "7x\r\n");
  // Repeated fields are numbered from 1: the first preloaded unit has index 1 and the second
  // target index 2.
  EXPECT_EQ(p.fields[5].index, 1);
  EXPECT_EQ(p.fields[19].index, 2);
  EXPECT_EQ(p.seed, 7);
  EXPECT_EQ(p.decay, 0.25f);
  // "trailing" and its line end make 8 + 2 = 10 bytes.
  EXPECT_EQ(p.unread_bytes, 10u);
  std::string joined;
  for (const ParameterField& f : p.fields) joined += f.source;
  // No byte is lost or doubled: the sources in order, followed by the unread rest, give the file
  // back.
  EXPECT_EQ(joined + "trailing\r\n", s.file() + "trailing\r\n");

  // A file cut off part way fails with 62 but still hands back the fields read before the cut.
  ParameterReading cut = read_parameter_file(s.file().substr(0, 20));
  EXPECT_EQ(cut.failure_code, 62);
  EXPECT_NE(cut.report.find("Entrée hors des limites du fichier"), std::string::npos);
  EXPECT_FALSE(cut.fields.empty());
}

// The bytes a number takes as a run reads it: what the run ignores starts
// after them.  A number that fails (out of range, against its type mark)
// still has its length.
TEST(LibraryTest, NumberLengthIsWhatTheRunReadsOfANumber) {
  // Blanks inside a decimal number are passed over and counted, so "1 2" after three blanks gives
  // 6 and ".02 " gives 4, while "&H1F zz" stops before its blank. A second point ends the number:
  // "1.2.3" gives 3. "1E39" and "40000%" count in full although their values do not fit.
  const struct {
    const char* text;
    std::size_t length;
  } cases[] = {
      {"6x", 1},       {"1.2.3", 3},  {".02 per step", 4}, {"one", 0},   {"  \t1 2", 6},
      {"\n\n7", 3},    {"1 e 5q", 5}, {"1e", 2},           {"-", 1},     {"", 0},
      {"1#x", 2},      {"1 #", 3},    {"&H1F zz", 4},      {"&O7 8", 3}, {"&", 1},
      {"&H-5!", 5},    {"1E39", 4},   {"1.5%", 4},         {"40000%", 6},
  };
  for (const auto& c : cases) EXPECT_EQ(number_length(c.text), c.length) << '"' << c.text << '"';
  // At most 255 characters of a number are looked at.
  const std::string ones(300, '1');
  EXPECT_EQ(number_length(ones), 255u);
}

}  // namespace
}  // namespace unitlearn
