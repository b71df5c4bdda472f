// Whole runs under the faults a hostile or careless host deals out: limits
// on file size and memory, a full device, standard descriptors left closed,
// data files that are no plain files.  Every one ends with a status and its
// report, never by a signal, and leaves a result file that is a byte prefix
// of the full one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/program_runner.h"
#include "support/run_settings.h"

namespace unitlearn::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kResultFile = "resp98.tmp";

// Sixteen steps of trace records: a result file written out in three
// buffers.
Settings sixteen_steps() {
  Settings s;
  s.stream_length = "100";
  s.targets = {"ab/", "ab/cd/"};
  return s;
}
std::string sixteen_step_data() {
  std::string data;
  for (int i = 0; i < 15; ++i) data += "ab/cd//";
  return data;
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// The descriptor under which process `pid` holds `path` open, or -1.
int descriptor_of(int pid, const std::string& path) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
    if (same_file(entry.path().string(), path)) return std::stoi(entry.path().filename());
  }
  return -1;
}

// The system call that process `pid` sleeps in, or -1 while it runs.
long sleeping_call(int pid) {
  std::ifstream call("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  return call >> number ? number : -1;
}

// Where process `pid` stands in its file `fd` (its offset), or -1.
long offset_in(int pid, int fd) {
  std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + std::to_string(fd));
  std::string key;
  long offset = -1;
  return info >> key >> offset && key == "pos:" ? offset : -1;
}

ProcessSetup limited(int resource, unsigned long value) {
  ProcessSetup setup;
  setup.limits.push_back({resource, value});
  return setup;
}

// Polls `condition` for a long while (a loaded machine, the sanitizer build).
bool eventually(const std::function<bool()>& condition) {
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Waits for the program's end; one that has not ended after a long while
// hangs, and is killed (its end_signal then tells).
ProgramResult finish_or_kill(StartedProgram started) {
  siginfo_t info = {};
  if (!eventually([&] {
        info.si_pid = 0;
        return ::waitid(P_PID, started.pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == started.pid;
      })) {
    ::kill(started.pid, SIGKILL);
  }
  return finish_program(started);
}

class FaultTest : public ::testing::Test {
 protected:
  void write_run(const Settings& settings, const std::string& data) {
    dir_.write("prm98.tmp", settings.file());
    dir_.write(settings.data_file, data);
  }
  ProgramResult run(const ProcessSetup& setup = {}) { return run_program(dir_, {}, setup); }
  std::string result(bool* exists = nullptr) { return dir_.read(kResultFile, exists); }

  // A run that ended with the failure `text` and its code, not by a signal.
  void expect_failure(const ProgramResult& r, int status, const std::string& text) {
    EXPECT_EQ(r.end_signal, 0);
    EXPECT_EQ(r.exit_status, status);
    EXPECT_TRUE(is_failure_report(r.output, text)) << r.output;
  }

  ScratchDir dir_;
};

// A write that passes the file-size limit fails as on a full disk; every
// byte up to the limit is kept.  A result of exactly the limit's size is
// complete.
TEST_F(FaultTest, FileSizeLimitFailsTheWriteThatPassesIt) {
  write_run(sixteen_steps(), sixteen_step_data());
  ASSERT_EQ(run().exit_status, 0);
  const std::string full = result();
  ASSERT_GT(full.size(), 1024u);
  // No room at all, inside the first buffer, exactly one buffer, inside a
  // later buffer, one byte short of the last.
  for (unsigned long limit : {0ul, 100ul, 512ul, 1000ul, full.size() - 1}) {
    SCOPED_TRACE(limit);
    ProgramResult r = run(limited(RLIMIT_FSIZE, limit));
    expect_failure(r, 61, "Disque saturé");
    EXPECT_EQ(result(), full.substr(0, limit));
  }
  ProgramResult r = run(limited(RLIMIT_FSIZE, full.size()));
  EXPECT_EQ(r.exit_status, 0) << r.output;
  EXPECT_EQ(result(), full);
}

// A result file that leads to a device that is always full.
TEST_F(FaultTest, FullDeviceFailsTheFirstWrite) {
  write_run(sixteen_steps(), sixteen_step_data());
  ASSERT_EQ(::symlink("/dev/full", dir_.file(kResultFile).c_str()), 0);
  expect_failure(run(), 57, "Erreur d'entrée/sortie sur périphérique");
}

// Files opened while a standard descriptor is closed would take its number,
// and a report written to standard output would land in the result file.
TEST_F(FaultTest, ClosedStandardDescriptorsLeaveTheResultFileAsItIs) {
  struct Run {
    const char* name;
    std::string data;  // 14 characters needed: seven stop the run with 62
  } runs[] = {{"normal end", "ab/cd//ab/cd//"}, {"failure", "ab/cd//"}};
  struct Closed {
    const char* name;
    std::vector<int> fds;
  } closed[] = {{"output", {1}},        {"input and output", {0, 1}},
                {"all three", {0, 1, 2}}, {"output and error", {1, 2}},
                {"input", {0}},         {"error", {2}}};
  for (const Run& r : runs) {
    SCOPED_TRACE(r.name);
    write_run(Settings{}, r.data);
    const ProgramResult reference = run();
    const std::string expected = result();
    ASSERT_FALSE(expected.empty());
    for (const Closed& c : closed) {
      SCOPED_TRACE(c.name);
      std::filesystem::remove(dir_.file(kResultFile));
      ProcessSetup setup;
      setup.closed_fds = c.fds;
      ProgramResult got = run(setup);
      EXPECT_EQ(got.end_signal, 0);
      EXPECT_EQ(got.exit_status, reference.exit_status);
      EXPECT_EQ(result(), expected);
      // What standard output received went nowhere else.
      const bool output_closed = std::find(c.fds.begin(), c.fds.end(), 1) != c.fds.end();
      EXPECT_EQ(got.output, output_closed ? "" : reference.output);
    }
  }
}

// Address-space limits from where the program cannot even be loaded up to
// where the run has all it needs.  Each run ends with its normal end, or
// with "Mémoire insuffisante" and 7 (with no location when even the
// memory set aside for ending cannot be had), or is refused by the loader
// (127); never by a signal.  The run builds a large preloaded lexicon, so
// that some limits let it start and then run out while it builds its state.
TEST_F(FaultTest, MemoryLimitsEndWithAStatusNeverASignal) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer build's program maps terabytes of shadow memory at start: "
                  "it cannot start under any address-space limit";
#endif
  Settings s;
  s.report_mode = "2";
  s.preload = {"1", "1000"};
  for (int i = 0; i < 1000; ++i) {
    std::string unit = std::to_string(i);
    unit.resize(199, 'x');
    s.preload.push_back(unit + "/");
    s.preload.push_back("1");
  }
  write_run(s, "ab/cd//ab/cd//");
  ASSERT_EQ(run().exit_status, 0);
  const std::string full = result();

  auto run_under = [&](unsigned long limit) {
    std::filesystem::remove(dir_.file(kResultFile));
    return run(limited(RLIMIT_AS, limit));
  };
  // The smallest limit (in pages) that lets the whole run through.
  constexpr unsigned long kPage = 4096;
  unsigned long fails = 1 << 20, passes = 1ul << 30;
  ASSERT_EQ(run_under(passes).exit_status, 0);
  while (passes - fails > kPage) {
    const unsigned long middle = (fails + passes) / 2 / kPage * kPage;
    (run_under(middle).exit_status == 0 ? passes : fails) = middle;
  }

  const std::string no_memory = "Mémoire insuffisante";
  const std::string start_up_report = "\r\nMémoire insuffisante\r\n";
  int reported = 0, reported_at_start = 0, unloaded = 0;
  constexpr unsigned long kSpan = 2ul << 20, kStep = 8 * 1024;
  for (unsigned long limit = passes > kSpan ? passes - kSpan : kPage; limit <= passes + kStep;
       limit += kStep) {
    SCOPED_TRACE(limit);
    ProgramResult r = run_under(limit);
    ASSERT_EQ(r.end_signal, 0) << r.output;
    bool exists = false;
    const std::string file = result(&exists);
    EXPECT_TRUE(full.starts_with(file)) << file.size();
    switch (r.exit_status) {
      case 0:
        EXPECT_EQ(r.output, "");
        EXPECT_EQ(file, full);
        break;
      case 7:
        if (r.output == start_up_report) {
          ++reported_at_start;
          EXPECT_FALSE(exists);
        } else {
          ++reported;
          EXPECT_TRUE(is_failure_report(r.output, no_memory)) << r.output;
        }
        break;
      case 127:
        ++unloaded;
        break;
      default:
        ADD_FAILURE() << "status " << r.exit_status << ": " << r.output;
    }
  }
  // The sweep crossed the whole band.
  EXPECT_GT(reported, 0);
  EXPECT_GT(reported_at_start + unloaded, 0);
}

TEST_F(FaultTest, DataFileThatIsADirectory) {
  write_run(Settings{}, "");
  std::filesystem::remove(dir_.file("data.txt"));
  std::filesystem::create_directory(dir_.file("data.txt"));
  expect_failure(run(), 75, "Erreur de chemin d'accès/d'accès au fichier");
  bool exists = false;
  EXPECT_EQ(result(&exists), "");
  EXPECT_TRUE(exists);
}

class FifoDataTest : public FaultTest {
 protected:
  void SetUp() override {
    dir_.write("prm98.tmp", Settings{}.file());
    ASSERT_EQ(::mkfifo(dir_.file("data.txt").c_str(), 0600), 0);
  }

  // Opens the pipe for writing once the program has opened it for reading.
  int open_writer() {
    int fd = -1;
    EXPECT_TRUE(eventually([&] {
      fd = ::open(dir_.file("data.txt").c_str(), O_WRONLY | O_NONBLOCK);
      return fd >= 0;
    }));
    return fd;
  }
};

// Opening a named pipe waits for a writer, as a read waits for data; a
// break ends the wait like any other.
TEST_F(FifoDataTest, NoWriterWaitsUntilABreak) {
  StartedProgram started = start_program(dir_);
  // The result file is open and the open of the data file waits.
  const bool waits = eventually([&] {
    return sleeping_call(started.pid) == SYS_openat &&
           descriptor_of(started.pid, dir_.file(kResultFile)) >= 0;
  });
  ::kill(started.pid, SIGTERM);
  ProgramResult r = finish_or_kill(started);
  ASSERT_TRUE(waits) << r.output;
  EXPECT_EQ(r.end_signal, 0);
  EXPECT_EQ(r.exit_status, 130);
  EXPECT_EQ(r.output, "*Rupture*");
  EXPECT_EQ(result(), "");
}

// A writer that closes ends the stream: the run meets the end of its data.
TEST_F(FifoDataTest, WriterThatCloses) {
  for (std::string fed : {"", "ab/cd//"}) {
    SCOPED_TRACE(fed);
    StartedProgram started = start_program(dir_);
    const int writer = open_writer();
    if (writer >= 0) {
      EXPECT_EQ(::write(writer, fed.data(), fed.size()), static_cast<ssize_t>(fed.size()));
      ::close(writer);
    } else {
      ::kill(started.pid, SIGKILL);
    }
    ProgramResult r = finish_or_kill(started);
    ASSERT_GE(writer, 0) << "the program never opened its data file";
    expect_failure(r, 62, "Entrée hors des limites du fichier");
    // The steps made on what was fed (as from a file of those bytes).
    ScratchDir reference;
    reference.write("prm98.tmp", Settings{}.file());
    reference.write("data.txt", fed);
    ASSERT_EQ(run_program(reference).exit_status, 62);
    EXPECT_EQ(result(), reference.read(kResultFile));
  }
}

// A data file cut short behind the run's back ends it where the file now
// ends.
TEST_F(FaultTest, DataFileThatShrinksWhileRead) {
  Settings s;
  s.report_mode = "0";
  s.targets = {};
  std::string data;
  while (data.size() < (2u << 20)) data += "ab/cd//";
  s.stream_length = std::to_string(data.size());
  write_run(s, data);
  const std::string data_path = dir_.file("data.txt");
  StartedProgram started = start_program(dir_);
  int fd = -1;
  const bool reading = eventually([&] {
    if (fd < 0) fd = descriptor_of(started.pid, data_path);
    return fd >= 0 && offset_in(started.pid, fd) >= 8192;
  });
  ::truncate(data_path.c_str(), 100);
  ProgramResult r = finish_or_kill(started);
  ASSERT_TRUE(reading) << "the run ended before it was well into its data";
  expect_failure(r, 62, "Entrée hors des limites du fichier");
  EXPECT_EQ(result(), "");
}

}  // namespace
}  // namespace unitlearn::testing
