// The cases the reference-model test runs, and the run that compares the
// engine with the reference model on each: both run the same stream with
// the same settings and lexicon, the engine through its step API and the
// reference phase by phase beside it, and every value a phase leaves
// behind must be the same, weights bit for bit.  A mismatch is reported as
// a test failure naming the seed, the step and the operation.
//
// A seed gives the same case in every build; setting
// UNITLEARN_REFERENCE_SEED makes case_seeds() give that one seed only.
#ifndef UNITLEARN_TESTS_SUPPORT_REFERENCE_CASES_H_
#define UNITLEARN_TESTS_SUPPORT_REFERENCE_CASES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "engine/learning_parameters.h"
#include "engine/reference_model.h"

namespace unitlearn::testing {

// Instrumented builds run fewer cases.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kInstrumented = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kInstrumented = true;
#else
constexpr bool kInstrumented = false;
#endif
#else
constexpr bool kInstrumented = false;
#endif

// One run: the data file, its length for the loop test, the settings and
// the lexicon the first step starts from.
struct RunCase {
  std::uint32_t seed = 0;
  std::string stream;
  float stream_length = 0;
  LearningParameters parameters;
  float generator_seed = 0;
  std::vector<std::string> texts;
  std::vector<float> weights;
  float count = 0;
  // Target units whose learning curves both sides keep (none: no curves).
  std::vector<std::string> targets;
};

struct RunOutcome {
  bool agreed = true;
  long steps = 0;
  int failure = 0;  // the code both sides failed with; 0 for a normal end
  float highest_count = 0;
  long later_steps_past_1000 = 0;  // steps after the first whose lexicon passed slot 1000
  bool curves_in_use = false;      // some target's weight was added
  ReferenceEvents events;
};

// Runs both sides in lockstep: the engine through its one step loop, the
// reference from the engine's hooks.  Stops at the first mismatch, which
// it reports as a test failure, or when both fail alike.
RunOutcome run_side_by_side(const RunCase& c);

// Random settings, streams over a small inventory, and preloaded lexicons
// as a parameter file may bring them.
RunCase random_case(std::uint32_t seed);

// Lexicons that stress the indexes beneath the slots: one text in many
// slots, empty texts and empty items, characters after a text's last "/",
// texts without any "/", weights from a few values (equal weights all
// along the order), units falling to 0 and below, and targets that come
// into the lexicon and leave it.  Now and then units lie in slots past the
// count, where no rule may see them, or the count is not whole.
RunCase index_case(std::uint32_t seed);

// A lexicon at its 996 units (or preloaded with up to 1000) whose units stay
// strong, and records of many new items taken whole: steps add units past
// slot 1000, and the cut back to 996 falls among equal weights, of the new
// units or (when new units are heavier) of the old ones.
RunCase full_lexicon_case(std::uint32_t seed);

// A full lexicon whose units share the stream's few items, so that every
// matched unit weakens hundreds of others by a little: many units move a
// slot or two at each ordering, the reinforced and new ones far, and the
// cut at 996 falls among equal weights.
RunCase crowded_case(std::uint32_t seed);

// The cases to run: the given number from a fixed base, or the one seed
// named in the environment.
std::vector<std::uint32_t> case_seeds(std::uint32_t base, long n);

// What the cases of one test reached, summed, and printed after them.
struct Totals {
  long cases = 0;
  long steps = 0;
  long failed_alike = 0;
  ReferenceEvents events;
  float highest_count = 0;
  long later_steps_past_1000 = 0;
  long curves_in_use = 0;

  void add(const RunOutcome& out);
  void print(const char* name) const;
};

}  // namespace unitlearn::testing

#endif  // UNITLEARN_TESTS_SUPPORT_REFERENCE_CASES_H_
