/*
 * Generates learning runs from seeds and checks the engine against a reference model phase by
 * phase. A case function turns a seed into a RunCase; run_side_by_side loads it into both sides
 * and runs the engine's loop with Lockstep as its hooks. After each engine phase the hook runs the
 * same phase on the reference and compares the state of both, so a mismatch is reported at the
 * phase where it first appears. The outcome of each run can be summed in Totals, which shows how
 * often the rarer paths were reached.
 */
#include "support/reference_cases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <iomanip>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/single.h"
#include "engine/engine.h"
#include "report/learning_curves.h"
#include "support/expect_failure.h"
#include "support/printable.h"
#include "support/scratch_input.h"

namespace unitlearn::testing {
namespace {

// The limit counts characters of the raw text, before printable is applied; the dots stand inside
// the closing quote and mark a text that was cut.
std::string shown(const std::string& text, std::size_t limit = 120) {
  std::string out = "'" + printable(std::string_view(text).substr(0, limit));
  if (text.size() > limit) out += "...";
  return out + "'";
}

// Nine significant digits tell any two different floats apart, and the bit pattern also separates
// values that print alike, such as NaNs with different payloads. 1.0f gives 1 (0x3f800000).
std::string shown(float value) {
  std::ostringstream out;
  out << std::setprecision(9) << value << " (0x" << std::hex << std::setw(8)
      << std::setfill('0') << std::bit_cast<std::uint32_t>(value) << ")";
  return out.str();
}

// Everything is listed except the preloaded texts, weights and targets, which appear only as
// numbers of entries. The seed comes first, since it is what rebuilds the case.
std::string describe(const RunCase& c) {
  const LearningParameters& p = c.parameters;
  std::ostringstream out;
  out << std::setprecision(9) << "seed " << c.seed << ": decay " << p.decay << ", interference "
      << p.interference << ", units " << p.min_units << " to " << p.max_units << ", max_items "
      << p.max_items << ", new " << p.new_weight << ", match " << p.match_bonus << ", repeat "
      << p.repeat_bonus << ", threshold " << p.threshold << ", generator seed "
      << c.generator_seed << ", stream_length " << c.stream_length << " of "
      << c.stream.size() << ", preloaded " << c.texts.size() << " (count " << c.count
      << "), " << c.targets.size() << " targets; stream " << shown(c.stream);
  return out.str();
}

// The engine's side, set up as the run driver sets it up.
struct EngineRun {
  // Slots count from 1, so texts[0] goes to slot 1. The count is set apart from the texts because
  // a case may give one that is lower than their number, or fractional.
  explicit EngineRun(const RunCase& c) : data(c.stream) {
    engine.parameters = c.parameters;
    engine.generator.seed = c.generator_seed;
    for (std::size_t i = 0; i < c.texts.size(); ++i) {
      long slot = static_cast<long>(i) + 1;
      engine.lexicon.set_unit(slot, c.texts[i], c.weights[i]);
    }
    engine.lexicon.count = c.count;
  }

  ScratchInput data;
  Engine engine;
};

ReferenceSettings settings_of(const LearningParameters& p) { return p; }

// The first value in which the two sides differ, or "".  Names are built
// only for a difference, since a large lexicon is compared many times.
class Difference {
 public:
  void text(const char* name, long slot, const std::string& engine,
            const std::string& reference) {
    // Only the first difference is kept; later calls leave found_ alone. The order of the calls
    // therefore decides which value a report names.
    if (found_.empty() && engine != reference) {
      found_ = named(name, slot) + ": engine " + shown(engine) + ", reference " +
               shown(reference);
    }
  }
  void number(const char* name, long slot, float engine, float reference) {
    // Bits are compared, not values: 0 and -0 count as different, while two NaNs of the same
    // pattern count as equal.
    if (found_.empty() &&
        std::bit_cast<std::uint32_t>(engine) != std::bit_cast<std::uint32_t>(reference)) {
      found_ = named(name, slot) + ": engine " + shown(engine) + ", reference " +
               shown(reference);
    }
  }
  void text(const char* name, const std::string& engine, const std::string& reference) {
    // Slot -1 stands for a value without an index. Slot 0 can't serve for that, as the prefixes
    // are numbered from 0.
    text(name, -1, engine, reference);
  }
  void number(const char* name, float engine, float reference) {
    number(name, -1, engine, reference);
  }
  const std::string& found() const { return found_; }

 private:
  static std::string named(const char* name, long slot) {
    return slot < 0 ? std::string(name) : std::string(name) + "[" + std::to_string(slot) + "]";
  }

  std::string found_;
};

std::string first_difference(const Engine& e, const ReferenceModel& r) {
  Difference d;
  d.text("window", e.stream.window, r.window);
  d.number("chars_read", e.stream.chars_read, r.chars_read);
  d.number("record_ended", e.stream.record_ended, r.record_ended);
  d.number("cursor", e.stream.cursor, r.cursor);
  d.number("window_length", e.stream.window_length, r.window_length);
  d.text("item_text", e.stream.item_text, r.item_text);
  d.text("next_char", e.stream.next_char, r.next_char);
  d.number("seed", e.generator.seed, r.seed);
  d.number("draw", e.generator.draw, r.draw);
  d.number("percept_size", e.generator.percept_size, r.percept_size);
  d.number("count", e.lexicon.count, r.count);
  // The counts must agree before the slots are walked, since the loop below takes its bound from
  // the reference's count and reads the engine's slots with it. The bound is truncated: a count of
  // 6.5 compares slots 1 to 6.
  if (!d.found().empty()) return d.found();
  for (long k = 1; k <= static_cast<long>(r.count); ++k) {
    d.text("unit", k, e.lexicon.unit(k), r.unit_texts.at(k));
    d.number("weight", k, e.lexicon.weight(k), r.weights.at(k));
    // Leaving at the first bad slot saves the rest of a lexicon that may hold a thousand units.
    if (!d.found().empty()) return d.found();
  }
  d.text("percept_text", e.scan.percept_text, r.percept_text);
  d.number("units_taken", e.scan.units_taken, r.units_taken);
  d.number("window_done", e.scan.window_done, r.window_done);
  d.number("item_count", e.scan.item_count, r.item_count);
  for (long k = 0; k <= kMaxScanItems; ++k) {
    std::size_t i = static_cast<std::size_t>(k);
    d.text("prefixes", k, e.scan.prefixes[i], r.prefixes.at(k));
    d.number("prefix_ends", k, e.scan.prefix_ends[i], r.prefix_ends.at(k));
  }
  d.text("scan_item", e.scan.scan_item, r.scan_item);
  d.text("scan_char", e.scan.scan_char, r.scan_char);
  d.number("match_found", e.scan.match_found, r.match_found);
  d.number("match_index", e.scan.match_index, r.match_index);
  d.number("match_length", e.scan.match_length, r.match_length);
  d.number("search_slot", e.scan.search_slot, r.search_slot);
  return d.found();
}

// The reference's side of each phase of the engine's step API, run from the
// engine's hooks: after each phase both sides must hold the same values.
// Stops at the first mismatch, which it reports, or when both fail alike.
class Lockstep : public StepHooks {
 public:
  // Keeps references to the case, the reference model and the outcome, so all three must outlive
  // this object. Without targets the curve tables are never created, and the hooks skip the curves
  // under the same test.
  Lockstep(const RunCase& c, ReferenceModel& r, RunOutcome& out)
      : case_(c),
        r_(r),
        out_(out),
        step_limit_(static_cast<long>(c.stream.size()) + 2),
        target_count_(static_cast<float>(c.targets.size())),
        reference_curves_(c.targets) {
    if (c.targets.empty()) return;
    create_curve_tables(curves_, target_count_);
    curves_.curve_column = 1;
    for (std::size_t i = 0; i < c.targets.size(); ++i) {
      curves_.targets.at(static_cast<long>(i) + 1) = c.targets[i];
    }
  }

  // Thrown from a hook to stop the engine's loop after a mismatch.
  struct Abandon {};

  void after_begin(const Engine& e) override {
    // When the last finish_step went on at once, the engine's loop test is not due, so the short
    // circuit leaves out the reference's too. after_engine_failure repeats this condition and has
    // to stay in step with it.
    if (!at_once_ && !r_.loop_test(case_.stream_length)) mismatch("loop test");
    // Every step consumes at least one character of the stream.
    if (++out_.steps > step_limit_) mismatch("more steps than characters");
    step_count_ = store(step_count_ + 1.0L);
    reference_phase(e, "begin_step", [&] {
      r_.fill_window();
      r_.start_step();
    });
    next_ = Phase::kLearn;
  }

  // The engine has already learned when this is called, so the reference catches up first. The
  // curves come after that comparison, so a difference in the lexicon is reported as such and not
  // as a difference in the curves.
  void after_learning(const Engine& e) override {
    reference_phase(e, "learn_step", [&] { reference_learning(); });
    if (!case_.targets.empty()) {
      // The driver's curves after the ordering, on each side's lexicon.
      curves_phase("curves", [&] {
        accumulate_curves(curves_, target_count_, e.lexicon);
        close_checkpoint(curves_, target_count_, e.stream.chars_read, case_.stream_length,
                         step_count_);
      }, [&] {
        reference_curves_.accumulate(r_);
        reference_curves_.close_checkpoint(r_.chars_read, case_.stream_length, step_count_);
      });
    }
    next_ = Phase::kFinish;
  }

  void after_finish(const Engine& e, bool at_once) override {
    bool reference_more = false;
    reference_phase(e, "finish_step", [&] {
      // The record is ended only when trim_window asks for no further step; after_engine_failure
      // follows the same rule.
      reference_more = r_.trim_window();
      if (!reference_more) r_.end_record();
    });
    // Both sides must also agree on how to go on. The flag is then kept for the next after_begin,
    // which skips the loop test when it is true.
    if (reference_more != at_once) mismatch("continuation");
    at_once_ = at_once;
    next_ = Phase::kBegin;
  }

  // The engine's loop ended normally: the reference's loop test must fail
  // too, and the curves' last columns must close alike.
  void after_run() {
    if (r_.loop_test(case_.stream_length)) mismatch("loop test");
    if (!case_.targets.empty()) {
      curves_phase("last column",
                   [&] { close_last_column(curves_, target_count_, step_count_); },
                   [&] { reference_curves_.close_last_column(step_count_); });
    }
  }

  // The engine failed with `code` in the phase after the last hook: the
  // reference must fail alike there.
  void after_engine_failure(int code) {
    // Hooks run only after a phase has succeeded, so next_ names the phase that was under way when
    // the engine threw. If after_begin was the last hook, next_ is kLearn and the failure belongs
    // to learn_step.
    const char* name = next_ == Phase::kBegin ? "begin_step"
                       : next_ == Phase::kLearn ? "learn_step" : "finish_step";
    phase_ = name;
    int reference_code = failure_code_of([&] {
      switch (next_) {
        case Phase::kBegin:
          // A reference whose loop test ends the run here does not fail, so its code differs from
          // the engine's and the case is reported.
          if (!at_once_ && !r_.loop_test(case_.stream_length)) return;
          r_.fill_window();
          r_.start_step();
          break;
        case Phase::kLearn:
          reference_learning();
          break;
        case Phase::kFinish:
          if (!r_.trim_window()) r_.end_record();
          break;
      }
    });
    // Uses report and not mismatch: this runs inside a catch handler of run_side_by_side, where a
    // thrown Abandon would no longer be caught by the handler beside it.
    if (reference_code != code) {
      report("failure " + std::to_string(code) + " in the engine, " +
             std::to_string(reference_code) + " in the reference");
    }
    out_.failure = code;
  }

 private:
  enum class Phase { kBegin, kLearn, kFinish };

  // The reference's counterpart of one learn_step, also used to replay a step that failed in the
  // engine. The order matters, as each call works on the state left by the one before. Decay is
  // left out for an empty lexicon. The counts for the outcome are taken after the percept is
  // learned and before the ordering.
  void reference_learning() {
    if (r_.count > 0) r_.apply_decay();
    r_.draw_percept_size();
    r_.form_percept();
    r_.learn_full_percept();
    if (out_.steps > 1 && r_.count > 1000) ++out_.later_steps_past_1000;
    out_.highest_count = std::max(out_.highest_count, r_.count);
    r_.order_lexicon();
  }

  template <typename F>
  void reference_phase(const Engine& e, const char* name, F&& on_reference) {
    // Set before anything can fail, since report prints it as the place of the mismatch.
    phase_ = name;
    int code = failure_code_of(on_reference);
    if (code != 0) {
      // The engine got through this phase, or the hook would not have been called; a failure on
      // the reference's side alone is therefore a mismatch.
      mismatch("failure 0 in the engine, " + std::to_string(code) + " in the reference");
    }
    std::string difference = first_difference(e, r_);
    if (!difference.empty()) mismatch(difference);
  }

  // Runs the curves' operation on both sides: they must fail alike (which
  // ends the case), or leave every cell and the column the same.
  template <typename E, typename R>
  void curves_phase(const char* name, E&& on_engine, R&& on_reference) {
    phase_ = name;
    // Both operations run before the codes are compared, so a failure on one side still shows what
    // the other did.
    int engine_code = failure_code_of(on_engine);
    int reference_code = failure_code_of(on_reference);
    if (engine_code != reference_code) {
      mismatch("failure " + std::to_string(engine_code) + " in the engine, " +
               std::to_string(reference_code) + " in the reference");
    }
    // Failing alike is agreement: Abandon ends the engine's loop without a report, and agreed
    // stays as it was.
    if (engine_code != 0) {
      out_.failure = engine_code;
      throw Abandon{};
    }
    Difference d;
    d.number("curve_column", curves_.curve_column, reference_curves_.column());
    for (long i = 1; i <= static_cast<long>(case_.targets.size()); ++i) {
      for (long c = 1; c <= kCurveColumns; ++c) {
        float cell = reference_curves_.cell(i, c);
        // One index carries both numbers: target 3, column 7 is shown as curve[307].
        d.number("curve", i * 100 + c, curves_.curve.at(i, c), cell);
        // A single cell other than zero marks the case, which tells runs whose targets were really
        // met from those with empty curves.
        if (cell != 0) out_.curves_in_use = true;
      }
    }
    if (!d.found().empty()) mismatch(d.found() + " (target * 100 + column)");
  }

  void report(const std::string& what) {
    out_.agreed = false;
    ADD_FAILURE() << "step " << out_.steps << ", " << phase_ << ": " << what << "\n  "
                  << describe(case_);
  }

  // Throws in every case, so code after a call can rely on the two sides having agreed.
  [[noreturn]] void mismatch(const std::string& what) {
    report(what);
    throw Abandon{};
  }

  const RunCase& case_;
  ReferenceModel& r_;
  RunOutcome& out_;
  const long step_limit_;
  const char* phase_ = "start";
  // The phase whose hook is due next. Each hook moves it on as its last act, so it stays put when
  // the hook throws.
  Phase next_ = Phase::kBegin;
  bool at_once_ = false;  // the last finish_step left two characters or more
  float step_count_ = 0;
  const float target_count_;
  LearningCurves curves_;
  ReferenceCurves reference_curves_;
};

}  // namespace

// Runs both sides in lockstep: the engine through its one step loop, the
// reference from the engine's hooks.
RunOutcome run_side_by_side(const RunCase& c) {
  EngineRun e(c);
  ReferenceModel r(c.stream, settings_of(c.parameters), c.generator_seed);
  r.preload(c.texts, c.weights, c.count);
  RunOutcome out;
  Lockstep lockstep(c, r, out);
  try {
    // after_run stands inside the try because it too may throw Abandon. The three ways out are a
    // normal end, a stop from a hook, and a failure of the engine itself, which the reference then
    // has to repeat.
    run_steps(e.engine, *e.data, c.stream_length, lockstep);
    lockstep.after_run();
  } catch (const Lockstep::Abandon&) {
  } catch (const Failure& failure) {
    lockstep.after_engine_failure(static_cast<int>(failure.code));
  }
  // Copied on each of these ways out, so a run that stopped early still counts the events it saw.
  out.events = r.events;
  return out;
}

namespace {

// Draws from a fixed seed; only the generator's raw output is used, so the
// cases are the same with every standard library.
class Draws {
 public:
  explicit Draws(std::uint32_t seed) : rng_(seed) {}
  // n must be above 0, as the remainder is undefined for 0. The result runs from 0 to n - 1.
  long below(long n) { return static_cast<long>(rng_() % static_cast<std::uint32_t>(n)); }
  bool percent(long p) { return below(100) < p; }
  // A multiple of 0.25 from lo / 4 to hi / 4: equal weights come often.
  float quarters(long lo, long hi) { return static_cast<float>(lo + below(hi - lo + 1)) / 4; }
  template <typename T>
  T one_of(std::initializer_list<T> values) {
    // A value listed twice is drawn twice as often: two zeros among ten values come up in a fifth
    // of the draws.
    return values.begin()[below(static_cast<long>(values.size()))];
  }

 private:
  std::mt19937 rng_;
};

// Items of a small inventory, so units repeat and grow strong.  Mostly
// short, some long (a few beyond the 61 characters of a fill).
std::vector<std::string> inventory(Draws& d, long size) {
  std::vector<std::string> items;
  for (long i = 0; i < size; ++i) {
    // About 75 in 100 items have 1 or 2 characters, 17.5 have 3 to 6 and 7.5 have 10 to 74. No
    // item is empty, which the cutting in preload relies on.
    long length = d.percent(75) ? 1 + d.below(2) : d.percent(70) ? 3 + d.below(4)
                                                                  : 10 + d.below(65);
    std::string item;
    for (long k = 0; k < length; ++k) {
      // None of these characters is a "/", so an item can't split in two once it is joined into a
      // stream.
      item += d.percent(96) ? "abdekmo"[d.below(7)] : d.one_of({'\x82', ' ', '\xE9'});
    }
    items.push_back(item);
  }
  return items;
}

// A record: items of the inventory (the first ones most often), sometimes
// an empty first item, then the closing "/".
std::string record(Draws& d, const std::vector<std::string>& items) {
  std::string out;
  // With items "ab" and "k" a plain record is "ab/k//": each item brings its own "/" and one more
  // closes the record. An empty first item puts a "/" in front, and without further items the
  // record is just "//".
  bool empty_first = d.percent(8);
  if (empty_first) out += "/";
  // 60 in 100 records have 1 to 4 items, 30 have 5 to 12 and 10 have 13 to 30.
  long n = d.percent(60) ? 1 + d.below(4) : d.percent(75) ? 5 + d.below(8) : 13 + d.below(18);
  if (empty_first && d.percent(30)) n = 0;
  long size = static_cast<long>(items.size());
  for (long i = 0; i < n; ++i) {
    // The smaller of two draws favours the front of the inventory: among four items the first
    // comes up in 7 of 16 cases and the last in 1 of 16.
    long first = d.below(size);
    long second = d.below(size);
    out += items[static_cast<std::size_t>(std::min(first, second))];
    out += "/";
  }
  return out + "/";
}

std::string stream_of(Draws& d, const std::vector<std::string>& items, long least) {
  bool lines = d.percent(10);  // line ends between records join the next first item
  std::string stream;
  // Whole records are added until the length is reached, so the stream ends with a complete record
  // and may run past the least length.
  while (static_cast<long>(stream.size()) < least) {
    if (lines && !stream.empty()) stream += "\r\n";
    stream += record(d, items);
  }
  return stream;
}

// A unit text of one to three items of the inventory.
std::string unit_of(Draws& d, const std::vector<std::string>& items) {
  std::string text;
  long n = 1 + d.below(3);
  for (long i = 0; i < n; ++i) {
    text += items[static_cast<std::size_t>(d.below(static_cast<long>(items.size())))] + "/";
  }
  return text;
}

// A preloaded lexicon as a parameter file may bring it: duplicates, texts
// without a final "/" or with empty items, empty texts, any weight.
void preload(Draws& d, const std::vector<std::string>& items, long n, RunCase& c) {
  for (long i = 0; i < n; ++i) {
    std::string text;
    long kind = d.below(100);
    // Kinds 55 to 69 repeat an earlier text. While there is none to repeat, they make a new unit
    // instead, since below must not be called with 0.
    if (kind < 55 || (kind < 70 && c.texts.empty())) {
      text = unit_of(d, items);
    } else if (kind < 70) {
      text = c.texts[static_cast<std::size_t>(d.below(static_cast<long>(c.texts.size())))];
    } else if (kind < 75) {
      text = unit_of(d, items);
      // Drops the final "/", and in half of these cases adds one more item without its own:
      // "ab/k/" becomes "ab/k", or "ab/k/" followed by the first item. Either way the last item is
      // left open.
      text.pop_back();
      if (d.percent(50)) text += "/" + items[0];
    } else if (kind < 80 && i + 1 < n) {
      // A frequent item cut across two slots of equal weight (which the
      // ordering keeps together): the head ends the first text without a
      // "/", the tail begins the next one.
      const std::string& item = items[0];
      // The cut lies from 1 to the item's full length. At full length the tail is empty, and the
      // next text begins with a bare "/".
      std::size_t cut = 1 + static_cast<std::size_t>(d.below(static_cast<long>(item.size())));
      float weight = d.quarters(1, 16);
      c.texts.push_back(unit_of(d, items) + item.substr(0, cut));
      c.weights.push_back(weight);
      c.texts.push_back(item.substr(cut) + "/" + unit_of(d, items));
      c.weights.push_back(weight);
      // Together with the loop's own increment this counts both slots, which keeps the number of
      // texts equal to n.
      ++i;
      continue;
    } else if (kind < 83) {
      text = "";
    } else if (kind < 88) {
      text = d.one_of({"/", "//"});
    } else if (kind < 94) {
      text = items[0] + "//" + items[static_cast<std::size_t>(d.below(
                                   static_cast<long>(items.size())))] + "/";
    } else {
      text = d.one_of({"z/", "ab/", "a/b/"});
    }
    c.texts.push_back(text);
    // Nine in ten weights are quarters from -1 to 4, so ties and negative weights are common; the
    // others are values that binary floats can't hold exactly.
    c.weights.push_back(d.percent(90) ? d.quarters(-4, 16) : d.one_of({0.1f, 1e-7f, 2.3f}));
  }
  c.count = static_cast<float>(n);
}

// Targets for the curves, from draws of their own so that the rest of a
// case stays as it was without them: mostly units the stream brings, some
// preloaded texts, the same text twice, and texts that no unit can hold.
void add_targets(std::uint32_t seed, const std::vector<std::string>& items, RunCase& c) {
  Draws d(seed ^ 0x5EED7A46u);
  // 40 in 100 cases have no targets and run without curves.
  if (d.percent(40)) return;
  long n = 1 + d.below(8);
  for (long i = 0; i < n; ++i) {
    long kind = d.below(100);
    // Kinds that would copy a preloaded text become stream units when nothing is preloaded. Kinds
    // 75 to 87 repeat an earlier target, and with none yet they drop to the odd texts at the end.
    if (kind < 60 || (kind < 75 && c.texts.empty())) {
      c.targets.push_back(unit_of(d, items));
    } else if (kind < 75) {
      c.targets.push_back(c.texts[static_cast<std::size_t>(d.below(static_cast<long>(c.texts.size())))]);
    } else if (kind < 88 && !c.targets.empty()) {
      c.targets.push_back(c.targets[static_cast<std::size_t>(d.below(static_cast<long>(c.targets.size())))]);
    } else {
      c.targets.push_back(d.one_of<std::string>({"", items[0], "/", items[0] + "/x"}));
    }
  }
}

}  // namespace

// The whole case follows from the seed through a fixed order of draws. A draw added, removed or
// moved changes everything after it, so a seed noted earlier would then stand for another case.
RunCase random_case(std::uint32_t seed) {
  Draws d(seed);
  RunCase c;
  c.seed = seed;
  std::vector<std::string> items = inventory(d, 2 + d.below(7));
  c.stream = stream_of(d, items, 60 + d.below(900));
  long end = static_cast<long>(c.stream.size());
  // 82 in 100 streams are read to their end, 8 stop early, 4 ask for 1 to 5 characters too many, 2
  // have a length of zero or less, and 4 get the end byte.
  long where = d.below(100);
  if (where < 82) {
    c.stream_length = static_cast<float>(end);
  } else if (where < 90) {
    c.stream_length = static_cast<float>(1 + d.below(end));  // ends amid a record
  } else if (where < 94) {
    c.stream_length = static_cast<float>(end + 1 + d.below(5));  // the stream runs out
  } else if (where < 96) {
    c.stream_length = d.one_of({0.0f, -3.0f});
  } else {
    // A byte 26 ends the stream early.
    c.stream.insert(static_cast<std::size_t>(d.below(end)), 1, '\x1a');
    // end was taken before the insertion, so the length is one less than the stream's new size.
    c.stream_length = static_cast<float>(end);
  }

  LearningParameters& p = c.parameters;
  p.decay = d.one_of({0.0f, 0.0f, 0.25f, 0.125f, 0.5f, 0.05f, 0.1f, 0.01f, 1.0f, 2.5f});
  p.interference = d.one_of({0.0f, 0.125f, 0.25f, 0.5f, 1.0f, 0.1f, 0.03f, 3.0f});
  p.new_weight = d.percent(75) ? d.quarters(1, 12) : d.one_of({0.0f, -0.5f, 0.1f, 1.3f, 0.7f});
  p.match_bonus = d.percent(80) ? d.quarters(0, 8) : d.one_of({0.1f, 0.3f, -0.25f});
  p.repeat_bonus = d.percent(80) ? d.quarters(0, 6) : d.one_of({0.1f, -0.25f, 0.05f});
  long threshold = d.below(100);
  if (threshold < 30) {
    p.threshold = p.new_weight;  // a new unit sits exactly on the threshold
  } else if (threshold < 45) {
    // One decay below the weight of a new unit: weight 1 and decay 0.25 give 0.75. The difference
    // is formed in double and narrowed once by store.
    p.threshold = store(static_cast<double>(p.new_weight) - p.decay);
  } else {
    p.threshold = d.quarters(-2, 12);
  }
  struct Units {
    float min, max;
  };
  // Besides ordinary ranges there are equal bounds, a minimum above the maximum, zeros, a negative
  // and a fractional minimum.
  Units units = d.one_of<Units>({{1, 3}, {1, 1}, {0, 0}, {0, 2}, {2, 5}, {5, 2}, {1.5f, 3},
                                 {3, 3}, {-1, 2}, {1, 10}, {0, 1}, {2, 2}, {1, 4}});
  p.min_units = units.min;
  p.max_units = units.max;
  // Mostly whole numbers from 1 to 10; 3 in 100 are fractional, 10.5 being above that range.
  p.max_items = d.percent(97) ? static_cast<float>(1 + d.below(10)) : d.one_of({2.5f, 10.5f});
  c.generator_seed = d.percent(85) ? static_cast<float>(1 + d.below(65536))
                                   : d.one_of({0.0f, 20098.0f, 65537.0f, -1.0f, 0.5f,
                                               100000.0f, 12345.75f});
  // Has to come before add_targets, which copies some of its targets from the preloaded texts.
  if (d.percent(40)) preload(d, items, 1 + d.below(40), c);
  add_targets(seed, items, c);
  return c;
}

// Fills up to 60 slots from a pool of only 14 texts, so the same text sits in several slots, often
// with equal weights. Unlike random_case, decay and interference are always above zero, and the
// lexicon is always preloaded.
RunCase index_case(std::uint32_t seed) {
  Draws d(seed);
  RunCase c;
  c.seed = seed;
  std::vector<std::string> items = inventory(d, 2 + d.below(4));
  c.stream = stream_of(d, items, 80 + d.below(500));
  c.stream_length = static_cast<float>(c.stream.size());
  LearningParameters& p = c.parameters;
  p.decay = d.one_of({0.125f, 0.25f, 0.5f, 1.0f});
  p.interference = d.one_of({0.25f, 0.5f, 1.0f, 2.0f});
  p.new_weight = d.quarters(4, 12);
  p.match_bonus = d.quarters(0, 6);
  p.repeat_bonus = d.quarters(0, 6);
  p.threshold = d.percent(40) ? p.new_weight : d.quarters(2, 10);
  struct Units {
    float min, max;
  };
  Units units = d.one_of<Units>({{1, 3}, {0, 0}, {2, 4}, {1, 1}});
  p.min_units = units.min;
  p.max_units = units.max;
  p.max_items = static_cast<float>(1 + d.below(10));
  c.generator_seed = static_cast<float>(1 + d.below(65536));

  std::vector<std::string> pool;
  for (long i = 0; i < 5; ++i) pool.push_back(unit_of(d, items));
  const std::string& a = items[0];
  // Needs two items at least, which the inventory size of 2 to 5 grants.
  const std::string& b = items[1];
  // Texts without a final "/", with empty items or with an item repeated, and the empty text
  // itself. They go behind the five ordinary units, whose places 0 to 4 the targets below depend
  // on.
  for (const std::string& odd : {std::string(), std::string("/"), std::string("//"), a,
                                 a + "/" + b, "/" + a + "/", a + "//" + b + "/", a + "/" + a + "/",
                                 b + "/" + a + "/" + b}) {
    pool.push_back(odd);
  }
  long n = 1 + d.below(60);
  for (long i = 0; i < n; ++i) {
    c.texts.push_back(pool[static_cast<std::size_t>(d.below(static_cast<long>(pool.size())))]);
    // 1 and 2 are listed twice to make ties more frequent; three of the eight entries are below 1.
    c.weights.push_back(d.one_of({-1.0f, 0.0f, 0.5f, 1.0f, 1.0f, 2.0f, 2.0f, 3.0f}));
  }
  long count = d.below(100);
  // 85 in 100 counts match the texts. 10 are lower by 0 to 4 but never below 1: with n = 3 the
  // result is 1 to 3, and the slots past it are still filled. The last 5 are fractional, 6.5 for n
  // = 7.
  c.count = count < 85   ? static_cast<float>(n)
            : count < 95 ? static_cast<float>(n - d.below(std::min(n, 5L)))
                         : static_cast<float>(n) - 0.5f;
  // Zero to five targets. 60 in 100 come from the ordinary units at the front of the pool, the
  // others from the whole pool, odd texts included.
  for (long i = d.below(6); i > 0; --i) {
    c.targets.push_back(d.percent(60) ? pool[static_cast<std::size_t>(d.below(5))]
                                      : pool[static_cast<std::size_t>(d.below(
                                            static_cast<long>(pool.size())))]);
  }
  return c;
}

std::vector<std::uint32_t> case_seeds(std::uint32_t base, long n) {
  // With this variable set, base and n are ignored and each caller gets that one seed, so a case
  // can be run alone from the seed that describe prints.
  if (const char* only = std::getenv("UNITLEARN_REFERENCE_SEED")) {
    return {static_cast<std::uint32_t>(std::strtoul(only, nullptr, 10))};
  }
  std::vector<std::uint32_t> seeds;
  for (long i = 0; i < n; ++i) seeds.push_back(base + static_cast<std::uint32_t>(i));
  return seeds;
}

// Counts are summed, while highest_count keeps the largest of the runs.
void Totals::add(const RunOutcome& out) {
  ++cases;
  if (out.curves_in_use) ++curves_in_use;
  later_steps_past_1000 += out.later_steps_past_1000;
  steps += out.steps;
  if (out.failure != 0) ++failed_alike;
  events.matched_units += out.events.matched_units;
  events.interference_losses += out.events.interference_losses;
  events.ordering_ties += out.events.ordering_ties;
  events.slots_past_1000 += out.events.slots_past_1000;
  highest_count = std::max(highest_count, out.highest_count);
}

void Totals::print(const char* name) const {
  std::printf("%s: %ld cases, %ld steps, %ld failed alike; %ld matched units, "
              "%ld interference losses, %ld ordering ties, %ld units past slot 1000 "
              "(%ld later steps), highest count %.0f; curves kept in %ld\n",
              name, cases, steps, failed_alike, events.matched_units,
              events.interference_losses, events.ordering_ties, events.slots_past_1000,
              later_steps_past_1000, highest_count, curves_in_use);
}

// Starts with 996 to 1000 filled slots, so that a few new units carry the lexicon past slot 1000.
// Many different items make new units likely, and long records let a single step add several.
RunCase full_lexicon_case(std::uint32_t seed) {
  Draws d(seed);
  RunCase c;
  c.seed = seed;
  std::vector<std::string> items;
  // Many items, so that most of them are new when they come.
  for (long i = 0; i < 300; ++i) {
    std::string item;
    // 3 to 5 letters, none of them a "u", so the fillers below can't equal a unit of the stream.
    for (long k = 3 + d.below(3); k > 0; --k) item += "abdekmo"[d.below(7)];
    items.push_back(item);
  }
  // Records of six items or more: a step taking one whole adds more than 4.
  while (c.stream.size() < 150) {
    for (long n = 6 + d.below(9); n > 0; --n) {
      c.stream += items[static_cast<std::size_t>(d.below(300))] + "/";
    }
    c.stream += "/";
  }
  c.stream_length = static_cast<float>(c.stream.size());
  LearningParameters& p = c.parameters;
  p.decay = d.one_of({0.0f, 0.0f, 0.25f});
  p.interference = d.one_of({0.0f, 0.25f});
  // Half the new weights are 1 to 3 and half 25 to 26, while the preloaded weights are 20 to 22.
  // New units thus belong either below or above the whole preloaded lexicon.
  p.new_weight = d.percent(50) ? d.quarters(4, 12) : d.quarters(100, 104);
  p.match_bonus = d.quarters(0, 4);
  p.repeat_bonus = d.quarters(0, 4);
  p.threshold = d.quarters(4, 12);
  // Size 0: the passes run to the window's end.
  p.min_units = d.percent(70) ? 0.0f : 4.0f;
  // With a minimum of 4 the maximum is 4 to 6; otherwise both are 0.
  p.max_units = p.min_units == 0 ? 0.0f : p.min_units + static_cast<float>(d.below(3));
  p.max_items = static_cast<float>(1 + d.below(10));
  c.generator_seed = static_cast<float>(1 + d.below(65536));
  // Half the cases start at exactly 1000 units, the others at 996 to 999.
  long n = d.percent(50) ? 1000 : 996 + d.below(4);
  for (long i = 0; i < n; ++i) {
    // Distinct fillers, with some units of the stream among them.
    c.texts.push_back(d.percent(10) ? unit_of(d, items) : "u" + std::to_string(i) + "/");
    // Only nine different weights, 20 to 22 in quarters, are spread over about a thousand slots,
    // so ties are everywhere.
    c.weights.push_back(d.quarters(4 * 20, 4 * 22));
  }
  c.count = static_cast<float>(n);
  add_targets(seed, items, c);
  return c;
}

// Preloads 990 to 1000 units as well, but builds all of them from the 3 to 7 items that also make
// up the stream. Many slots therefore share items or whole texts with each other and with the
// percepts, where full_lexicon_case has mostly unrelated fillers.
RunCase crowded_case(std::uint32_t seed) {
  Draws d(seed);
  RunCase c;
  c.seed = seed;
  std::vector<std::string> items = inventory(d, 3 + d.below(5));
  c.stream = stream_of(d, items, 120 + d.below(120));
  c.stream_length = static_cast<float>(c.stream.size());
  LearningParameters& p = c.parameters;
  p.decay = d.one_of({0.0f, 0.25f, 0.03125f});
  // The smallest values here and in decay are powers of two, which floats hold exactly.
  p.interference = d.one_of({0.25f, 0.125f, 0.0078125f});
  p.new_weight = d.quarters(4, 40);
  p.match_bonus = d.quarters(0, 8);
  p.repeat_bonus = d.quarters(0, 8);
  p.threshold = d.quarters(4, 24);
  p.min_units = 1;
  p.max_units = static_cast<float>(1 + d.below(3));
  p.max_items = static_cast<float>(1 + d.below(6));
  c.generator_seed = static_cast<float>(1 + d.below(65536));
  long n = 990 + d.below(11);
  for (long i = 0; i < n; ++i) {
    c.texts.push_back(unit_of(d, items));
    // Weights run from 0.25 to 12 and thresholds from 1 to 6, so some preloaded units start below
    // the threshold and others well above it.
    c.weights.push_back(d.quarters(1, 48));
  }
  c.count = static_cast<float>(n);
  add_targets(seed, items, c);
  return c;
}

}  // namespace unitlearn::testing
