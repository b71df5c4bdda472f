/*
 * Replays learning steps from the saturated state while recording the work they do, then times
 * bare array kernels over that record. The capture drives the engine's phases in the engine's
 * order, noting hashes, matched items and weights between the phase calls, while a second copy
 * takes ordinary engine steps so that the two final lexicons can be compared. The timing half
 * needs only the finished record and the saturated lexicon. Its four kernels run in turn within
 * each repetition, and each reports the median of its repetitions divided by the number of steps.
 */
#include "floor_kernels.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/line_aligned.h"
#include "engine/counted_loop.h"
#include "engine/generator.h"
#include "engine/lexicon_order.h"
#include "engine/lexicon_update.h"
#include "engine/percept.h"
#include "engine/text_table.h"
#include "textio/memory_host.h"

namespace unitlearn::bench {
namespace {

using Clock = std::chrono::steady_clock;

// The items of a text: the pieces before each "/".
std::vector<std::string_view> items_of(std::string_view text) {
  std::vector<std::string_view> items;
  // "ka/ru/" gives "ka" and "ru"; anything after the last slash is dropped. The pieces are views
  // into the caller's text, which must outlive them.
  for (std::size_t slash; (slash = text.find('/')) != std::string_view::npos;) {
    items.push_back(text.substr(0, slash));
    text.remove_prefix(slash + 1);
  }
  return items;
}

// form_percept (percept.cc) pass by pass, noting what each pass looks up
// and which unit it matched.
void form_percept_noting(Engine& e, StepWork& work,
                         const std::unordered_map<std::string, int>& item_ids) {
  PerceptScan& scan = e.scan;
  Lexicon& lexicon = e.lexicon;
  const LearningParameters& p = e.parameters;
  scan.percept_text.clear();
  scan.unit_ends.clear();
  scan.units_taken = 0;
  scan.window_done = false;
  do {
    scan.units_taken = sum(scan.units_taken, 1.0f);
    start_pass(scan, p.max_items);
    scan_items(scan, e.stream, p.max_items);
    if (lexicon.count > 0 && scan.item_count > 0) {
      find_longest_match(scan, lexicon, p.threshold);
      // The search itself is not instrumented, so its probes are rebuilt from its result: with 5
      // items and a match of length 3, the prefixes of 5, 4 and 3 items are noted.
      for (long k = whole(scan.item_count); k >= whole(scan.match_length); --k) {
        work.probes.push_back(text_hash(scan.prefix(k)));
      }
    } else {
      scan.match_found = false;
      scan.match_index = 0;
      scan.match_length = 1;
    }
    reset_window_done(scan);
    if (scan.match_found && lexicon.count > 0) {
      // Noted before learn_matched_unit, which is handed the lexicon in mutable form.
      for (std::string_view item : items_of(lexicon.unit(whole(scan.match_index)))) {
        auto id = item_ids.find(std::string(item));
        // Ids cover the items of the starting lexicon; an item first met during the capture has no
        // postings to walk and is left out.
        if (id != item_ids.end()) work.matched_items.push_back(id->second);
      }
      // The -1 closes this unit's items and tells the interference kernel to reset its counts.
      work.matched_items.push_back(-1);
      learn_matched_unit(scan, e.stream, lexicon, p);
    } else {
      work.probes.push_back(text_hash(scan.prefix(1)));
      learn_single_item(scan, e.stream, lexicon, p);
    }
    scan.unit_ends.push_back(scan.percept_text.size());
  } while (!(scan.units_taken == e.generator.percept_size || scan.window_done));
}

// The same arithmetic as the engine's decay: a rounded single subtraction
// per weight, as wide as the machine allows.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
__attribute__((target_clones("avx512f", "avx2", "default")))
#endif
void subtract_all(float* __restrict w, long n, float amount) {
  for (long k = 0; k < n; ++k) w[k] -= amount;
}

// Takes a copy because it sorts. There must be at least one value; an even count gives the upper
// of the middle two, so 4 values give the third.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

template <typename Kernel>
double timed(Kernel&& kernel) {
  const Clock::time_point begun = Clock::now();
  kernel();
  return std::chrono::duration<double>(Clock::now() - begun).count();
}

// Keeps a result alive without a store per element.
volatile std::uint64_t g_sink;

}  // namespace

// Throws if the stream runs out before the last step, or if the replay ends with a lexicon that
// differs from the engine's.
StepWork capture_step_work(long steps) {
  const SaturatedStart& start = saturated_start();
  StepWork work;
  work.steps = steps;
  work.units = static_cast<long>(start.run.engine.lexicon.count);

  // The postings of the saturated lexicon, flat.
  const Lexicon& held = start.run.engine.lexicon;
  std::unordered_map<std::string, int> item_ids;
  std::vector<std::vector<int>> postings;
  for (long slot = 1; slot <= work.units; ++slot) {
    std::vector<std::string_view> items = items_of(held.unit(slot));
    // Sorting brings repeats together for unique, so a unit such as "ka/ru/ka/" enters the posting
    // list of "ka" once.
    std::sort(items.begin(), items.end());
    items.erase(std::unique(items.begin(), items.end()), items.end());
    for (std::string_view item : items) {
      // The id offered is the index the next posting list would get; for a known item emplace
      // keeps the old id and no list is added.
      auto [at, added] = item_ids.emplace(std::string(item), static_cast<int>(postings.size()));
      if (added) postings.emplace_back();
      postings[static_cast<std::size_t>(at->second)].push_back(static_cast<int>(slot));
    }
  }
  // The leading 0 gives every item both a start and an end: lists {1, 3} and {2} become records 1,
  // 3, 2 with starts 0, 2, 3.
  work.posting_start.push_back(0);
  for (const std::vector<int>& records : postings) {
    work.posting_records.insert(work.posting_records.end(), records.begin(), records.end());
    work.posting_start.push_back(static_cast<int>(work.posting_records.size()));
  }

  // The steps, phase by phase beside the engine's own (learn_step).
  EngineRun run = start.run;
  EngineRun check = start.run;
  MemoryHost host;
  host.add_file("rest", start.rest);
  std::unique_ptr<InputFile> data = InputFile::open(host, "rest");
  // The checking run reads through its own open file, so the two runs do not advance each other's
  // read position.
  std::unique_ptr<InputFile> check_data = InputFile::open(host, "rest");
  for (long s = 0; s < steps; ++s) {
    if (!run.at_once && !loop_test(run.engine, run.stream_length)) {
      throw std::runtime_error("the workload ended while its work was captured");
    }
    Engine& e = run.engine;
    begin_step(e, *data);
    run.step_count = store(run.step_count + 1.0L);
    apply_decay(e.lexicon, e.parameters.decay);
    draw_percept_size(e.generator, e.parameters.min_units, e.parameters.max_units);
    form_percept_noting(e, work, item_ids);
    // Noted before learn_full_percept, so the count tested is the one that phase starts with.
    if (e.scan.units_taken > 1 && e.lexicon.count > 0) {
      work.probes.push_back(text_hash(e.scan.percept_text));
    }
    learn_full_percept(e.scan, e.lexicon, e.parameters);
    const long last = counted_passes(e.lexicon.count);
    std::vector<float> w;
    for (long k = 1; k <= last; ++k) w.push_back(e.lexicon.weight(k));
    // The weights are saved before the simulated insertion below reorders w, because the ordering
    // kernel starts from the unsorted values.
    work.order_weights.insert(work.order_weights.end(), w.begin(), w.end());
    work.order_ends.push_back(work.order_weights.size());
    // The moves of a stable insertion pass over them.
    for (std::size_t i = 1; i < w.size(); ++i) {
      // With weights 5, 3, 4 the unit at 2 passes the 3 and stops at the 5, giving the move from 2
      // to 1. The strict comparison keeps equal weights in their order.
      std::size_t to = i;
      while (to > 0 && w[to - 1] < w[i]) --to;
      if (to == i) continue;
      // The move is applied at once, since later moves are found against, and replayed on, an
      // already sorted front part.
      std::rotate(w.begin() + static_cast<long>(to), w.begin() + static_cast<long>(i),
                  w.begin() + static_cast<long>(i) + 1);
      work.moves.push_back({static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(to)});
    }
    // Ends are running totals, so a step without moves repeats the previous end.
    work.move_ends.push_back(work.moves.size());
    order_lexicon(e.lexicon);
    for (long t = 1; t <= static_cast<long>(run.target_count); ++t) {
      work.probes.push_back(text_hash(run.curves.targets.at(t)));
    }
    accumulate_curves(run.curves, run.target_count, e.lexicon);
    close_checkpoint(run.curves, run.target_count, e.stream.chars_read, run.stream_length,
                     run.step_count);
    run.at_once = finish_step(e);
    engine_step(check, *check_data);
  }
  const Lexicon& a = run.engine.lexicon;
  const Lexicon& b = check.engine.lexicon;
  // Counts are compared first, then texts, then the bits of each weight, so even a difference in
  // the last place of rounding is caught.
  bool same = a.count == b.count;
  for (long k = 1; same && k <= static_cast<long>(a.count); ++k) {
    same = a.unit(k) == b.unit(k) &&
           std::bit_cast<std::uint32_t>(a.weight(k)) == std::bit_cast<std::uint32_t>(b.weight(k));
  }
  if (!same) throw std::runtime_error("the captured steps left another lexicon than the engine's");
  return work;
}

// Needs at least one repetition and at least one captured step, as the medians and the division by
// steps rely on them.
FloorTimes time_floor_kernels(const StepWork& work, int repetitions) {
  const double steps = static_cast<double>(work.steps);
  std::vector<double> decay, lookups, interference, ordering;

  // On a cache line, as the engine's weights are: no access of the wide
  // loop straddles two lines, whatever the allocations before it.
  std::vector<float, LineAligned<float>> weights(static_cast<std::size_t>(work.units), 5.0f);

  // A table of the lexicon's text hashes at a quarter load, as the
  // engine's; 0 marks an empty bucket.
  const SaturatedStart& start = saturated_start();
  // The size must be a power of two for the mask to work. At 996 units about 24% of the buckets
  // are taken, so a probe for an absent text soon meets an empty one.
  std::vector<std::uint64_t> table(4096, 0);
  const std::size_t mask = table.size() - 1;
  for (long slot = 1; slot <= work.units; ++slot) {
    // Setting the low bit keeps a hash from being 0, the empty mark; a hash of 6 is stored as 7.
    // The lookup kernel must do the same to its probes.
    std::uint64_t h = text_hash(start.run.engine.lexicon.unit(slot)) | 1;
    std::size_t b = h & mask;
    while (table[b] != 0 && table[b] != h) b = (b + 1) & mask;
    table[b] = h;
  }

  // Slots count from 1, hence the extra element; index 0 stays unused.
  std::vector<int> pair_counts(static_cast<std::size_t>(work.units) + 1, 0);
  std::vector<int> touched;
  touched.reserve(pair_counts.size());

  std::size_t widest = 0;
  // The increment reads this step's end as the next begin and then advances i: ends 996 and 1993
  // give widths 996 and 997.
  for (std::size_t i = 0, begin = 0; i < work.order_ends.size(); begin = work.order_ends[i++]) {
    widest = std::max(widest, work.order_ends[i] - begin);
  }
  std::vector<float, LineAligned<float>> sorted(widest);
  std::vector<int, LineAligned<int>> sorted_ids(widest);

  for (int r = 0; r < repetitions; ++r) {
    decay.push_back(timed([&] {
      // Floats near 5 lie about 4.8e-7 apart, so taking off 1e-7 rounds back to 5 and the weights
      // stay the same however many steps run.
      for (long s = 0; s < work.steps; ++s) subtract_all(weights.data(), work.units, 1e-7f);
    }));
    g_sink = std::bit_cast<std::uint32_t>(weights[0]);

    lookups.push_back(timed([&] {
      std::uint64_t found = 0;
      for (std::uint64_t probe : work.probes) {
        const std::uint64_t h = probe | 1;
        std::size_t b = h & mask;
        while (table[b] != 0 && table[b] != h) b = (b + 1) & mask;
        found += table[b] == h;
      }
      g_sink = found;
    }));

    interference.push_back(timed([&] {
      for (int item : work.matched_items) {
        if (item < 0) {
          // Clears just the records this unit touched, which costs far less than wiping the whole
          // array when few were.
          for (int record : touched) pair_counts[static_cast<std::size_t>(record)] = 0;
          touched.clear();
          continue;
        }
        const int* p = work.posting_records.data() + work.posting_start[static_cast<std::size_t>(item)];
        const int* end =
            work.posting_records.data() + work.posting_start[static_cast<std::size_t>(item) + 1];
        for (; p != end; ++p) {
          int& pairs = pair_counts[static_cast<std::size_t>(*p)];
          // A record is listed when its count leaves 0, so it appears once per unit and the
          // reserved space is enough.
          if (pairs == 0) touched.push_back(*p);
          pairs += 1;
        }
      }
      g_sink = touched.size();
    }));

    // The insertion pass sorts each step's weights and record ids together
    // in a small array that stays in the cache, as the engine's do; the
    // copy that sets them up is timed alone and taken off.
    auto set_up = [&](std::size_t begin, std::size_t end) {
      std::memcpy(sorted.data(), work.order_weights.data() + begin, (end - begin) * sizeof(float));
      for (std::size_t i = 0; i < end - begin; ++i) sorted_ids[i] = static_cast<int>(i);
    };
    const double copying = timed([&] {
      std::size_t begin = 0;
      for (std::size_t end : work.order_ends) {
        set_up(begin, end);
        g_sink = static_cast<std::uint64_t>(sorted_ids[0]) + std::bit_cast<std::uint32_t>(sorted[0]);
        begin = end;
      }
    });
    const double passes = timed([&] {
      std::size_t begin = 0;
      // Runs on across the steps, matching the running totals in move_ends.
      std::size_t move = 0;
      for (std::size_t step = 0; step < work.order_ends.size(); ++step) {
        const std::size_t end = work.order_ends[step];
        set_up(begin, end);
        float* w = sorted.data();
        int* ids = sorted_ids.data();
        const std::size_t n = end - begin;
        std::uint32_t out_of_place = 0;
        // The look at every slot comes before the moves and does not steer them; its sum goes to
        // the sink so that the pass is not optimized away.
        for (std::size_t i = 1; i < n; ++i) out_of_place += w[i - 1] < w[i];
        for (; move < work.move_ends[step]; ++move) {
          const std::size_t from = work.moves[move].from;
          const std::size_t to = work.moves[move].to;
          // The moving unit is saved first because the shift overwrites its slot.
          const float x = w[from];
          const int id = ids[from];
          // Nine moves in ten pass one slot: a copy, not a call.
          if (from - to == 1) {
            w[from] = w[to];
            ids[from] = ids[to];
          } else {
            // Source and target overlap, so memmove is required: a move from 5 to 2 shifts slots 2
            // to 4 into 3 to 5.
            std::memmove(w + to + 1, w + to, (from - to) * sizeof(float));
            std::memmove(ids + to + 1, ids + to, (from - to) * sizeof(int));
          }
          w[to] = x;
          ids[to] = id;
        }
        g_sink = static_cast<std::uint64_t>(ids[0]) + out_of_place;
        begin = end;
      }
    });
    // Timing noise can make the copy alone appear slower than copy and passes together; the
    // difference is then taken as 0.
    ordering.push_back(std::max(passes - copying, 0.0));
  }
  FloorTimes t;
  t.decay = median(decay) / steps;
  t.lookups = median(lookups) / steps;
  t.interference = median(interference) / steps;
  t.ordering = median(ordering) / steps;
  return t;
}

}  // namespace unitlearn::bench
