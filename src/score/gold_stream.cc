/*
 * Joins the gold tokens into one text and turns them into tables by byte and by item position, so
 * that position queries become a lookup or one subtraction. The spans come first, because the item
 * count they yield sizes the tables, and the types come last.
 */
#include "score/gold_stream.h"

#include <algorithm>

namespace unitlearn {

GoldStream::GoldStream(const std::vector<std::string>& tokens,
                       const std::vector<long>& record_ends) {
  std::size_t bytes = 0;
  for (const std::string& t : tokens) bytes += t.size();
  text_.reserve(bytes);
  starts_.reserve(tokens.size());
  ends_.reserve(tokens.size());
  long at = 0;
  for (const std::string& t : tokens) {
    text_ += t;
    starts_.push_back(at);
    at += static_cast<long>(std::count(t.begin(), t.end(), '/'));
    ends_.push_back(at);
  }
  items_ = at;
  items_before_.resize(text_.size() + 1);
  long seen = 0;
  for (std::size_t b = 0; b < text_.size(); ++b) {
    items_before_[b] = seen;
    if (text_[b] == '/') ++seen;
  }
  items_before_[text_.size()] = seen;

  const std::size_t n = static_cast<std::size_t>(items_);
  record_end_.assign(n + 1, 0);
  for (long e : record_ends) {
    if (e >= 0 && e <= items_) record_end_[static_cast<std::size_t>(e)] = 1;
  }
  token_end_.assign(n + 1, -1);
  boundary_.assign(n + 1, 0);
  for (std::size_t t = 0; t < starts_.size(); ++t) {
    token_end_[static_cast<std::size_t>(starts_[t])] = ends_[t];
    boundary_[static_cast<std::size_t>(ends_[t])] = 1;
  }
  // Entry p + 1 counts positions 0 .. p, so the marks strictly between lo and hi are entry hi
  // minus entry lo + 1.
  boundaries_before_.assign(n + 2, 0);
  record_ends_before_.assign(n + 2, 0);
  for (std::size_t p = 0; p <= n; ++p) {
    // A record end has to leave the boundaries before they are summed.
    if (record_end_[p]) boundary_[p] = 0;
    boundaries_before_[p + 1] = boundaries_before_[p] + boundary_[p];
    record_ends_before_[p + 1] = record_ends_before_[p] + record_end_[p];
  }

  token_types_.reserve(tokens.size());
  std::size_t start = 0;
  for (const std::string& t : tokens) {
    // The map's keys point into text_, which must not change from here on.
    std::string_view view(text_.data() + start, t.size());
    start += t.size();
    auto [where, added] = type_of_.try_emplace(view, static_cast<int>(type_of_.size()));
    token_types_.push_back(where->second);
  }
}

}  // namespace unitlearn
