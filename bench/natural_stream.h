// A benchmark workload that looks like transcribed speech: a stream of
// utterances over an invented language, and the settings of a run over it.
//
// The language: a few hundred syllables (a vowel with an optional onset
// and coda), and a vocabulary of a few thousand distinct words of one to
// four syllables.  Words are drawn with Zipf frequencies (the word of rank r
// with weight 1/r), syllables within a new word with a flatter
// Zipf-Mandelbrot law, so that both frequent words and frequent syllables
// recur as they do in speech.  An utterance is one to twelve words; it is
// written as one record: each syllable an item ("ka/"), the record closed by
// one more "/".
//
// Everything is a function of the seed: the same seed gives the same
// language and the same bytes on every machine (integer arithmetic and
// IEEE divisions only).
#ifndef UNITLEARN_BENCH_NATURAL_STREAM_H_
#define UNITLEARN_BENCH_NATURAL_STREAM_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace unitlearn::bench {

// The seed and length of the main workload.
inline constexpr std::uint64_t kWorkloadSeed = 1998;
inline constexpr std::size_t kWorkloadCharacters = 2000000;

// splitmix64: small, fast and the same everywhere.
class StreamRandom {
 public:
  explicit StreamRandom(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next();
  // Uniform in [0, n); n > 0.
  std::uint64_t below(std::uint64_t n) { return next() % n; }
  // Uniform in [0, 1).
  double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

 private:
  std::uint64_t state_;
};

class NaturalLanguage {
 public:
  static constexpr int kSyllables = 300;
  static constexpr int kWords = 3000;
  static constexpr int kMaxWordsPerUtterance = 12;

  explicit NaturalLanguage(std::uint64_t seed);

  // The syllables, and the words in rank order (rank 1 first), each word
  // in item form: "ka/ru/".
  const std::vector<std::string>& syllables() const { return syllables_; }
  const std::vector<std::string>& words() const { return words_; }

  // One utterance as a record: its words' items, then "/".  `words`, when
  // given, gets the words drawn.
  std::string utterance(StreamRandom& random, std::vector<std::string>* words = nullptr) const;

  // A word drawn by its Zipf frequency, in item form.
  const std::string& draw_word(StreamRandom& random) const;

  // `characters` bytes (at least 3) of records, the last one ending at the
  // last byte.  All records are utterances except the last, which is cut
  // to length: words that fit, then single syllables to fill it exactly.
  // `tokens`, when given, gets the stream's words in order (each filling
  // syllable a word of its own): its gold segmentation.
  std::string stream(std::size_t characters, std::uint64_t seed,
                     std::vector<std::string>* tokens = nullptr) const;

 private:
  std::vector<std::string> syllables_;
  std::vector<std::string> words_;
  std::vector<double> word_cumulative_;  // Zipf weights summed by rank
};

// The stream of the main workload (or of another length), from kWorkloadSeed.
std::string natural_stream(std::size_t characters = kWorkloadCharacters,
                           std::vector<std::string>* tokens = nullptr);

// The settings of the workload run, as the parameter file's fields.
// Decay .001 with new units at weight 2 lets an unused unit live for 2000
// steps, and most steps add a new whole percept, so the lexicon fills to
// its 996 units by about step 1,200 and stays full to the end (about
// 164,000 steps over the main stream).  At new weight 1 it levels off near
// 860 units instead.  At most three units per percept, so a step that
// starts full adds at most four units and always fits.  The 16 most
// frequent words are the targets.
struct WorkloadSettings {
  std::string data_file = "stream.txt";
  int report_mode = 2;
  std::string seed = "12345";
  std::string decay = ".001";
  std::string interference = ".001";
  int min_units = 1;
  int max_units = 3;
  int max_items = 6;
  std::string new_weight = "2";
  std::string match_bonus = ".5";
  std::string repeat_bonus = ".5";
  std::string threshold = "1";
  std::size_t stream_length = kWorkloadCharacters;
  std::vector<std::string> targets;
};

WorkloadSettings workload_settings(int report_mode, std::size_t characters = kWorkloadCharacters);

// The parameter file for `settings`: one field per line, lines ended by CR LF.
std::string parameter_file(const WorkloadSettings& settings);

}  // namespace unitlearn::bench

#endif  // UNITLEARN_BENCH_NATURAL_STREAM_H_
