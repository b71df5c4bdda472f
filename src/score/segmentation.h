// The segmentation a run made, scored against the gold tokens: the units
// its steps took, one after the other, cut the stream into tokens.
//
// Twelve scores, in this order: precision, recall and F-score of tokens,
// types, boundaries with the edges (boundary_all) and boundaries without
// them (boundary_noedge).  A unit is a token hit when it spans exactly one
// gold token; types are the distinct unit texts against the distinct gold
// tokens.  Boundaries are the places between two items where a unit ends,
// against those where a gold token ends.  The edges are the stream's start,
// every record end inside what the run took and the end of what the run
// took (each place once, none when the run took no item): boundary_noedge
// leaves them out of both sides, boundary_all counts each as a boundary of
// both the run's segmentation and the gold one (a step never runs past a
// record's end), so each edge is a hit.  Only the gold tokens wholly within
// what the run took are scored.
// Per tenth: a tenth scores its steps' units, the gold tokens that begin
// within the items they took, and the boundaries there (a boundary belongs
// to the tenth of the item before it; the stream's start to the tenth of
// the first unit, the end of what the run took to that of the last).
//
// The rules and their arithmetic are those of the Python package's
// evaluate module (its slow reference), value for value.
#ifndef UNITLEARN_SCORE_SEGMENTATION_H_
#define UNITLEARN_SCORE_SEGMENTATION_H_

#include <array>
#include <vector>

#include "score/gold_stream.h"
#include "score/percept_record.h"

namespace unitlearn {

inline constexpr std::size_t kSegmentationScores = 12;
using SegmentationScores = std::array<double, kSegmentationScores>;

struct TenthScores {
  long tenth = 0;
  SegmentationScores scores{};
};

struct Segmentation {
  SegmentationScores overall{};
  // One per tenth that holds a step with units, in tenth order.
  std::vector<TenthScores> tenths;
};

// `tenths[s]` is the tenth of step s (see step_tenths).
// REQUIRES: record.walks_gold(), made over `gold`; tenths.size() ==
// record.steps().
Segmentation segment(const GoldStream& gold, const PerceptRecord& record,
                     const std::vector<long>& tenths);

}  // namespace unitlearn

#endif  // UNITLEARN_SCORE_SEGMENTATION_H_
