#include "engine/lexicon_update.h"

#include <array>
#include <string_view>

#include "base/check_point.h"
#include "base/failure.h"
#include "base/single.h"
#include "engine/counted_loop.h"
#include "engine/same_text.h"

namespace unitlearn {
namespace {

// The split table of a matched unit has slots 1 to 20.
constexpr long kUnitPartSlots = 20;

// A matched unit cut at each "/": its items and the (normally empty) rest
// after the last "/".  The views point into the unit's text, which no
// interference changes.
struct UnitParts {
  std::array<std::string_view, kUnitPartSlots> parts;
  long count = 0;
};

UnitParts split_unit(std::string_view text) {
  UnitParts split;
  std::size_t start = 0;
  for (std::size_t slash = text.find('/'); slash != std::string_view::npos;
       slash = text.find('/', start)) {
    if (split.count + 1 >= kUnitPartSlots) [[unlikely]] {
      raise_failure(FailureCode::kSubscriptRange);
    }
    split.parts[static_cast<std::size_t>(split.count++)] = text.substr(start, slash - start);
    start = slash + 1;
  }
  split.parts[static_cast<std::size_t>(split.count++)] = text.substr(start);
  return split;
}

// The pairs of a part and an equal item of `other`.  Only items closed by a
// "/" count: characters after the last "/" belong to no item.
long matching_pairs(const UnitParts& split, std::string_view other) {
  long pairs = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < other.size(); ++i) {
    if (other[i] != '/') continue;
    std::string_view item = other.substr(start, i - start);
    for (long p = 0; p < split.count; ++p) {
      if (same_text(split.parts[static_cast<std::size_t>(p)], item)) ++pairs;
    }
    start = i + 1;
  }
  return pairs;
}

// Every slot other than `matched` loses `interference` once per pair of an
// item of the matched unit and an equal item of its own.  Each loss is a
// rounded subtraction of its own; all of a slot's losses subtract the same
// amount, so their order does not matter.
void apply_interference(Lexicon& lexicon, long matched, float interference) {
  UnitParts split = split_unit(lexicon.unit(matched));
  long slots = counted_passes(lexicon.count);
  for (long j = 1; j <= slots; ++j) {
    check_break();
    if (j == matched) continue;
    long pairs = matching_pairs(split, lexicon.unit(j));
    if (pairs == 0) continue;
    float w = lexicon.weight(j);
    for (long n = 0; n < pairs; ++n) w = store(w - static_cast<long double>(interference));
    lexicon.weight(j) = w;
  }
}

}  // namespace

void apply_decay(Lexicon& lexicon, float decay) {
  if (!(lexicon.count > 0)) return;
  long slots = counted_passes(lexicon.count);
  for (long k = 1; k <= slots; ++k) {
    check_break();
    lexicon.weight(k) = store(lexicon.weight(k) - static_cast<long double>(decay));
  }
}

void learn_matched_unit(PerceptScan& scan, StreamWindow& stream, Lexicon& lexicon,
                        const LearningParameters& parameters) {
  long matched = whole(scan.match_index);
  lexicon.weight(matched) =
      store(lexicon.weight(matched) + static_cast<long double>(parameters.match_bonus));
  stream.cursor = scan.prefix_end(whole(scan.match_length));
  append(scan.percept_text, lexicon.unit(matched));
  apply_interference(lexicon, matched, parameters.interference);
}

void learn_single_item(PerceptScan& scan, StreamWindow& stream, Lexicon& lexicon,
                       const LearningParameters& parameters) {
  const Text& item = scan.prefix(1);
  bool item_known = false;
  if (lexicon.count > 0) {
    // No threshold here: every equal slot is reinforced, however weak.
    long slots = counted_passes(lexicon.count);
    for (long k = 1; k <= slots; ++k) {
      check_break();
      if (same_text(lexicon.unit(k), item)) {
        lexicon.weight(k) =
            store(lexicon.weight(k) + static_cast<long double>(parameters.repeat_bonus));
        item_known = true;
      }
    }
  }
  if (!item_known) lexicon.add_unit(item, parameters.new_weight);
  stream.cursor = scan.prefix_end(1);
  append(scan.percept_text, item);
}

void learn_full_percept(PerceptScan& scan, Lexicon& lexicon,
                        const LearningParameters& parameters) {
  if (!(scan.units_taken > 1)) return;
  if (lexicon.count > 0) {
    // Stops at the first equal slot: only that one is reinforced.
    scan.match_found = 0;
    long last = search_end(lexicon.count);
    long slot = 1;
    for (;; ++slot) {
      check_break();
      if (same_text(lexicon.unit(slot), scan.percept_text)) {
        scan.match_found = 1;
        break;
      }
      if (slot == last) break;
    }
    scan.search_slot = static_cast<float>(slot);
  }
  if (scan.match_found == 1 && lexicon.count > 0) {
    long slot = whole(scan.search_slot);
    lexicon.weight(slot) =
        store(lexicon.weight(slot) + static_cast<long double>(parameters.repeat_bonus));
  } else {
    lexicon.add_unit(scan.percept_text, parameters.new_weight);
  }
}

}  // namespace unitlearn
