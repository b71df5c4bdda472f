// Helpers shared by the engine tests: lexicons from lists, data files.
#ifndef UNITLEARN_TESTS_ENGINE_ENGINE_TEST_SUPPORT_H_
#define UNITLEARN_TESTS_ENGINE_ENGINE_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "engine/lexicon.h"
#include "textio/input_file.h"

namespace unitlearn::testing {

struct Entry {
  std::string text;
  float weight;
  bool operator==(const Entry&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Entry;
// without it a failed comparison would not print readable entries.
inline void PrintTo(const Entry& e, std::ostream* os) { *os << "'" << e.text << "' " << e.weight; }

using Entries = std::vector<Entry>;

// Puts the entries in slots 1, 2 and so on exactly as listed, without sorting or merging them; a
// test that needs an ordered lexicon must list it in order. An empty list gives a count of 0.
inline Lexicon make_lexicon(const Entries& entries) {
  Lexicon lexicon;
  long slot = 0;
  for (const Entry& e : entries) {
    ++slot;
    // Room for the slot is made before it is written.
    lexicon.make_room(slot);
    lexicon.set_unit(slot, e.text, e.weight);
  }
  lexicon.count = static_cast<float>(entries.size());
  return lexicon;
}

// Slots 1 to count.
inline Entries contents(const Lexicon& lexicon) {
  Entries entries;
  for (long k = 1; k <= static_cast<long>(lexicon.count); ++k) {
    entries.push_back({lexicon.unit(k), lexicon.weight(k)});
  }
  return entries;
}

// A data file holding `bytes`, removed when the object goes.
class DataFile {
 public:
  explicit DataFile(const std::string& bytes) {
    // A writable array, because mkstemp replaces the six X characters with the name it chose.
    char name[] = "/tmp/unitlearn_engine_XXXXXX";
    int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    path_ = name;
    std::size_t written = 0;
    // write may take fewer bytes than asked, so the loop goes on from where the last call stopped.
    while (written < bytes.size()) {
      ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
      if (n <= 0) break;
      written += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // Opened only after all writing is done and the descriptor is closed.
    file_ = InputFile::open(path_);
  }
  ~DataFile() {
    // Lets go of the input file before its path is removed.
    file_.reset();
    std::remove(path_.c_str());
  }
  // A copy would share the path, and the first object destroyed would remove the file under the
  // other.
  DataFile(const DataFile&) = delete;
  DataFile& operator=(const DataFile&) = delete;

  // The reference is valid only as long as this object lives.
  InputFile& file() { return *file_; }

 private:
  std::string path_;
  std::unique_ptr<InputFile> file_;
};

}  // namespace unitlearn::testing

#endif  // UNITLEARN_TESTS_ENGINE_ENGINE_TEST_SUPPORT_H_
