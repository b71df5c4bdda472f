#include "score/segmentation.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "score/ratios.h"

namespace unitlearn {

namespace {

// The run's units as item spans, each with a type: a gold type's number,
// or a number past them for a text no gold token has.
struct Units {
  std::vector<long> starts;
  std::vector<long> ends;
  std::vector<int> types;
  std::size_t type_count = 0;
};

Units units_of(const GoldStream& gold, const PerceptRecord& record) {
  const std::vector<std::size_t>& byte_ends = record.unit_ends();
  Units u;
  u.starts.resize(byte_ends.size());
  u.ends.resize(byte_ends.size());
  u.types.resize(byte_ends.size());
  std::unordered_map<std::string_view, int> others;
  const int gold_types = static_cast<int>(gold.type_count());
  std::size_t from = 0;
  for (std::size_t k = 0; k < byte_ends.size(); ++k) {
    u.ends[k] = gold.items_before(byte_ends[k]);
    u.starts[k] = k == 0 ? 0 : u.ends[k - 1];
    std::string_view text(gold.text().data() + from, byte_ends[k] - from);
    from = byte_ends[k];
    int type = gold.type_of(text);
    if (type < 0) {
      type = others.try_emplace(text, gold_types + static_cast<int>(others.size())).first->second;
    }
    u.types[k] = type;
  }
  u.type_count = gold.type_count() + others.size();
  return u;
}

// Marks of types seen within one score, reset by a new stamp.
class TypeMarks {
 public:
  explicit TypeMarks(std::size_t types) : found_(types, 0), gold_(types, 0) {}
  void next() { ++stamp_; }
  // True the first time `type` is found since next().
  bool find(int type) { return mark(found_, type); }
  bool add_gold(int type) { return mark(gold_, type); }
  bool is_gold(int type) const { return gold_[static_cast<std::size_t>(type)] == stamp_; }

 private:
  bool mark(std::vector<unsigned>& marks, int type) {
    unsigned& m = marks[static_cast<std::size_t>(type)];
    if (m == stamp_) return false;
    m = stamp_;
    return true;
  }
  std::vector<unsigned> found_;
  std::vector<unsigned> gold_;
  unsigned stamp_ = 0;
};

// Units a .. b - 1 against gold tokens first .. last - 1, with the
// boundaries p, lo < p < hi, and the edges among the units' (see the
// header).
SegmentationScores score(const GoldStream& gold, const Units& u, TypeMarks& marks,
                         std::size_t a, std::size_t b, std::size_t first, std::size_t last,
                         long lo, long hi) {
  const std::size_t n = u.ends.size();
  const long taken = n != 0 ? u.ends[n - 1] : 0;
  marks.next();
  long gold_types = 0;
  for (std::size_t t = first; t < last; ++t) {
    if (marks.add_gold(gold.token_type(t))) ++gold_types;
  }
  long token_hits = 0;
  long found_types = 0;
  long type_hits = 0;
  long found_bounds = 0;
  long bound_hits = 0;
  for (std::size_t k = a; k < b; ++k) {
    if (gold.token_end(u.starts[k]) == u.ends[k]) ++token_hits;
    // Each distinct text once.
    if (marks.find(u.types[k])) {
      ++found_types;
      if (marks.is_gold(u.types[k])) ++type_hits;
    }
    long e = u.ends[k];
    if (e > lo && e < hi && !gold.record_end(e)) {
      ++found_bounds;
      if (gold.boundary(e)) ++bound_hits;
    }
  }
  Ratios token = ratios(token_hits, static_cast<long>(b - a), static_cast<long>(last - first));
  Ratios type = ratios(type_hits, found_types, gold_types);
  const long gold_bounds = gold.boundaries_between(lo, hi);
  const long edges = taken == 0 ? 0
                                : (a == 0 ? 1 : 0) + gold.record_ends_between(lo, hi) +
                                      (b == n ? 1 : 0);
  Ratios all = ratios(bound_hits + edges, found_bounds + edges, gold_bounds + edges);
  Ratios noedge = ratios(bound_hits, found_bounds, gold_bounds);
  return {token.precision, token.recall,  token.f,          type.precision,
          type.recall,     type.f,        all.precision,    all.recall,
          all.f,           noedge.precision, noedge.recall, noedge.f};
}

std::size_t first_at_or_after(const std::vector<long>& sorted, long value) {
  return static_cast<std::size_t>(std::lower_bound(sorted.begin(), sorted.end(), value) -
                                  sorted.begin());
}

}  // namespace

Segmentation segment(const GoldStream& gold, const PerceptRecord& record,
                     const std::vector<long>& tenths) {
  const Units u = units_of(gold, record);
  const std::size_t n = u.ends.size();
  const long taken = n != 0 ? u.ends[n - 1] : 0;
  // The gold tokens wholly within what the run took: the first `whole`.
  const std::size_t whole = static_cast<std::size_t>(
      std::upper_bound(gold.ends().begin(), gold.ends().end(), taken) - gold.ends().begin());
  TypeMarks marks(u.type_count);
  Segmentation out;
  out.overall = score(gold, u, marks, 0, n, 0, whole, 0, taken);

  // The units of a tenth run from its first unit to the end of its last.
  std::map<long, std::pair<std::size_t, std::size_t>> spans;
  const std::vector<std::size_t>& step_ends = record.step_ends();
  std::size_t at = 0;
  for (std::size_t s = 0; s < step_ends.size(); ++s) {
    if (step_ends[s] == at) continue;
    auto [where, added] = spans.try_emplace(tenths[s], at, at);
    at = step_ends[s];
    where->second.second = at;
  }
  for (const auto& [tenth, span] : spans) {
    const auto [a, b] = span;
    const long lo = u.starts[a];
    const long hi = u.ends[b - 1];
    const std::size_t first = first_at_or_after(gold.starts(), lo);
    const std::size_t last = std::min(first_at_or_after(gold.starts(), hi), whole);
    out.tenths.push_back({tenth, score(gold, u, marks, a, b, first, std::max(first, last), lo,
                                       std::min(hi + 1, taken))});
  }
  return out;
}

}  // namespace unitlearn
