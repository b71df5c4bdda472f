// The gold segmentation of a stream, made once and read by every run scored
// against it (from many threads at once: it is never changed after it is
// made).
//
// Tokens are unit texts as bytes ("bi/ku/ta/"), in stream order; their
// items (each ended by "/") are counted from 0.  Positions p = 0 .. n (n
// items in all).
#ifndef UNITLEARN_SCORE_GOLD_STREAM_H_
#define UNITLEARN_SCORE_GOLD_STREAM_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace unitlearn {

class GoldStream {
 public:
  // `record_ends`: the item positions where records end (outside 0 .. n:
  // ignored).
  GoldStream(const std::vector<std::string>& tokens, const std::vector<long>& record_ends);
  GoldStream(const GoldStream&) = delete;
  GoldStream& operator=(const GoldStream&) = delete;

  // The tokens joined: what the units of a run walk, one after the other.
  const std::string& text() const { return text_; }
  long items() const { return items_; }
  std::size_t token_count() const { return starts_.size(); }

  // Items before byte b of text(); REQUIRES: b <= text().size().
  long items_before(std::size_t b) const { return items_before_[b]; }
  // Token t's first item and one past its last.
  const std::vector<long>& starts() const { return starts_; }
  const std::vector<long>& ends() const { return ends_; }
  // The end of the token that starts at p (the last one when several do),
  // -1 when none does.  REQUIRES: 0 <= p <= items().
  long token_end(long p) const { return token_end_[static_cast<std::size_t>(p)]; }
  bool record_end(long p) const { return record_end_[static_cast<std::size_t>(p)] != 0; }
  // A token ends at p and no record does.
  bool boundary(long p) const { return boundary_[static_cast<std::size_t>(p)] != 0; }
  // The record ends r with lo < r < hi.  REQUIRES: 0 <= lo, hi <= items() + 1.
  long record_ends_between(long lo, long hi) const {
    return hi > lo + 1 ? record_ends_before_[static_cast<std::size_t>(hi)] -
                             record_ends_before_[static_cast<std::size_t>(lo) + 1]
                       : 0;
  }
  // The boundaries b with lo < b < hi.  REQUIRES: 0 <= lo, hi <= items() + 1.
  long boundaries_between(long lo, long hi) const {
    return hi > lo + 1 ? boundaries_before_[static_cast<std::size_t>(hi)] -
                             boundaries_before_[static_cast<std::size_t>(lo) + 1]
                       : 0;
  }

  // The distinct token texts are types 0 .. type_count() - 1, in order of
  // first appearance.
  std::size_t type_count() const { return type_of_.size(); }
  int token_type(std::size_t t) const { return token_types_[t]; }
  // The type of `text`, -1 when no token has it.
  int type_of(std::string_view text) const {
    auto found = type_of_.find(text);
    return found == type_of_.end() ? -1 : found->second;
  }

 private:
  std::string text_;
  long items_ = 0;
  std::vector<long> items_before_;
  std::vector<long> starts_;
  std::vector<long> ends_;
  std::vector<long> token_end_;
  std::vector<char> record_end_;
  std::vector<char> boundary_;
  std::vector<long> boundaries_before_;
  std::vector<long> record_ends_before_;
  std::vector<int> token_types_;
  std::unordered_map<std::string_view, int> type_of_;  // views into text_
};

}  // namespace unitlearn

#endif  // UNITLEARN_SCORE_GOLD_STREAM_H_
