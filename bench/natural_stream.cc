#include "natural_stream.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_set>

namespace unitlearn::bench {

namespace {

// Onsets and codas include the empty one, so syllables of one to four
// letters exist.  The last record needs items of every length from 2 to 4:
// "a/", "ba/" and "ban/" are always in the language.
const char* const kOnsets[] = {"", "b", "d", "f", "g", "k", "l", "m", "n", "p",
                               "r", "s", "t", "v", "z", "ch", "sh", "tr", "pl", "gr"};
const char* const kVowels[] = {"a", "e", "i", "o", "u"};
const char* const kCodas[] = {"", "n", "r", "s", "l", "k"};

// Syllable lengths in a word: 1 (20%), 2 (40%), 3 (28%), 4 (12%).
int draw_word_length(StreamRandom& random) {
  const std::uint64_t r = random.below(100);
  return r < 20 ? 1 : r < 60 ? 2 : r < 88 ? 3 : 4;
}

// Index into `cumulative` (ascending, last element the total) of a draw.
std::size_t draw_rank(StreamRandom& random, const std::vector<double>& cumulative) {
  const double x = random.unit() * cumulative.back();
  const auto it = std::upper_bound(cumulative.begin(), cumulative.end(), x);
  return std::min(static_cast<std::size_t>(it - cumulative.begin()), cumulative.size() - 1);
}

}  // namespace

std::uint64_t StreamRandom::next() {
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

NaturalLanguage::NaturalLanguage(std::uint64_t seed) {
  StreamRandom random(seed);

  // Every onset-vowel-coda syllable, shuffled; the first kSyllables are the
  // language's, with the shortest ones of each length kept in.
  std::vector<std::string> all;
  for (const char* onset : kOnsets) {
    for (const char* vowel : kVowels) {
      for (const char* coda : kCodas) all.push_back(std::string(onset) + vowel + coda);
    }
  }
  for (std::size_t i = all.size(); i > 1; --i) std::swap(all[i - 1], all[random.below(i)]);
  syllables_.assign(all.begin(), all.begin() + kSyllables);
  std::size_t rare = syllables_.size();
  for (const char* filler : {"a", "ba", "ban"}) {
    if (std::find(syllables_.begin(), syllables_.end(), filler) == syllables_.end()) {
      syllables_[--rare] = filler;
    }
  }

  std::vector<double> syllable_cumulative;
  double total = 0;
  for (int r = 1; r <= kSyllables; ++r) {
    total += 1.0 / (r + 10);
    syllable_cumulative.push_back(total);
  }

  std::unordered_set<std::string> seen;
  while (static_cast<int>(words_.size()) < kWords) {
    std::string word;
    for (int n = draw_word_length(random); n > 0; --n) {
      word += syllables_[draw_rank(random, syllable_cumulative)];
      word += '/';
    }
    if (seen.insert(word).second) words_.push_back(word);
  }

  total = 0;
  for (int r = 1; r <= kWords; ++r) {
    total += 1.0 / r;
    word_cumulative_.push_back(total);
  }
}

const std::string& NaturalLanguage::draw_word(StreamRandom& random) const {
  return words_[draw_rank(random, word_cumulative_)];
}

std::string NaturalLanguage::utterance(StreamRandom& random,
                                       std::vector<std::string>* words) const {
  std::string record;
  const int count = 1 + static_cast<int>(random.below(kMaxWordsPerUtterance));
  for (int i = 0; i < count; ++i) {
    const std::string& word = draw_word(random);
    record += word;
    if (words != nullptr) words->push_back(word);
  }
  record += '/';
  return record;
}

std::string NaturalLanguage::stream(std::size_t characters, std::uint64_t seed,
                                    std::vector<std::string>* tokens) const {
  if (characters < 3) throw std::invalid_argument("a stream needs at least 3 characters");
  StreamRandom random(seed);
  std::string text;
  text.reserve(characters);
  // Whole utterances while at least 3 characters stay for the last record.
  std::vector<std::string> words;
  for (;;) {
    words.clear();
    std::string record = utterance(random, &words);
    if (text.size() + record.size() + 3 > characters) break;
    text += record;
    if (tokens != nullptr) tokens->insert(tokens->end(), words.begin(), words.end());
  }
  // The last record: its items fill all but its closing "/".  Words while
  // they leave no gap of 1 (an item is at least 2 characters), then
  // syllables of 1 to 3 letters to the exact end.
  std::size_t room = characters - text.size() - 1;
  for (int tries = 0; tries < 100 && room > 0; ++tries) {
    const std::string& word = draw_word(random);
    if (word.size() == room || word.size() + 2 <= room) {
      text += word;
      room -= word.size();
      if (tokens != nullptr) tokens->push_back(word);
    }
  }
  while (room > 0) {
    const std::size_t item = room <= 4 ? room : room == 5 ? 3 : 4;
    const char* syllable = item == 2 ? "a/" : item == 3 ? "ba/" : "ban/";
    text += syllable;
    if (tokens != nullptr) tokens->push_back(syllable);
    room -= item;
  }
  text += '/';
  return text;
}

std::string natural_stream(std::size_t characters, std::vector<std::string>* tokens) {
  return NaturalLanguage(kWorkloadSeed).stream(characters, kWorkloadSeed + 1, tokens);
}

WorkloadSettings workload_settings(int report_mode, std::size_t characters) {
  WorkloadSettings settings;
  settings.report_mode = report_mode;
  settings.stream_length = characters;
  const NaturalLanguage language(kWorkloadSeed);
  settings.targets.assign(language.words().begin(), language.words().begin() + 16);
  return settings;
}

std::string parameter_file(const WorkloadSettings& s) {
  std::string text;
  auto line = [&text](const std::string& field) {
    text += field;
    text += "\r\n";
  };
  line(s.data_file);
  line(std::to_string(s.report_mode));
  line(s.seed);
  line("0");  // no preloaded lexicon
  line(s.decay);
  line(s.interference);
  line(std::to_string(s.min_units));
  line(std::to_string(s.max_units));
  line(std::to_string(s.max_items));
  line(s.new_weight);
  line(s.match_bonus);
  line(s.repeat_bonus);
  line(s.threshold);
  line(std::to_string(s.stream_length));
  line(std::to_string(s.targets.size()));
  for (const std::string& target : s.targets) line(target);
  return text;
}

}  // namespace unitlearn::bench
