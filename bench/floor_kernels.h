// The floor of a saturated step: the least the step's work could cost, as
// plain kernels over flat arrays doing the same amount of it, timed in the
// same process as the step so that their ratio holds while the machine's
// speed drifts.
//
// The work is that of the step's own timed steps, captured from a copy of
// the saturated run stepped phase by phase (and checked to end where the
// engine's own steps end):
//   decay         one subtraction per unit, a wide vector loop;
//   lookups       one probe of a flat table of the lexicon's text hashes per
//                 text the step looks up (each prefix tried, each single
//                 item, the whole percept, each target's curve);
//   interference  the postings of the matched units' items, counted into
//                 an array by record (the postings alone);
//   ordering      over the step's weights (and record ids) as they stand
//                 before the ordering: one look at every slot (a vector
//                 pass), and the moves of a stable insertion pass, each
//                 one copy of the slots it passes (where each unit goes is
//                 given, not searched for).
// Not in the floor: the window, the scan itself, index upkeep of units
// coming and going, the curves' sums.
#ifndef UNITLEARN_BENCH_FLOOR_KERNELS_H_
#define UNITLEARN_BENCH_FLOOR_KERNELS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "saturated_run.h"

namespace unitlearn::bench {

struct StepWork {
  long steps = 0;
  long units = 0;                    // units decayed per step (the count)
  std::vector<std::uint64_t> probes;  // every hash looked up, in order
  // The item postings of the saturated lexicon, by item: records of
  // posting_records[posting_start[i] .. posting_start[i + 1]).
  std::vector<int> posting_start;
  std::vector<int> posting_records;
  std::vector<int> matched_items;     // item ids of each matched unit, -1 after each
  std::vector<float> order_weights;   // each step's weights before its ordering
  std::vector<std::size_t> order_ends;
  // Each step's insertion moves, in order: the unit at `from` goes to `to`
  // (to < from), the slots between one back; move_ends by step.
  struct Move {
    std::uint16_t from;
    std::uint16_t to;
  };
  std::vector<Move> moves;
  std::vector<std::size_t> move_ends;
};

// The work of `steps` steps from the saturated start, captured from a copy.
StepWork capture_step_work(long steps);

struct FloorTimes {  // seconds per step
  double decay = 0;
  double lookups = 0;
  double interference = 0;
  double ordering = 0;
  double total() const { return decay + lookups + interference + ordering; }
};

// Each kernel over the captured work, the median of `repetitions` runs.
FloorTimes time_floor_kernels(const StepWork& work, int repetitions);

}  // namespace unitlearn::bench

#endif  // UNITLEARN_BENCH_FLOOR_KERNELS_H_
