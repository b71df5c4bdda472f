// The lexicon: units (texts of one or more items) with their weights, in
// slots 1 to `count`.
#ifndef UNITLEARN_ENGINE_LEXICON_H_
#define UNITLEARN_ENGINE_LEXICON_H_

#include <cstddef>
#include <source_location>
#include <vector>

#include "base/failure.h"
#include "base/text.h"

namespace unitlearn {

// Slots a preloaded lexicon may fill, and the most units the ordering keeps.
inline constexpr long kLexiconSlots = 1000;
inline constexpr long kLexiconKept = 996;

class Lexicon {
 public:
  Lexicon();

  // Slot access, checked (9) against the slots that exist: 0 to 1000 at
  // the start; a step may add units beyond slot 1000 (the ordering at its
  // end cuts the lexicon back to 996 units).
  Text& unit(long slot, const std::source_location& where = std::source_location::current()) {
    return units_[checked(slot, where)];
  }
  const Text& unit(long slot,
                   const std::source_location& where = std::source_location::current()) const {
    return units_[checked(slot, where)];
  }
  float& weight(long slot, const std::source_location& where = std::source_location::current()) {
    return weights_[checked(slot, where)];
  }
  float weight(long slot,
               const std::source_location& where = std::source_location::current()) const {
    return weights_[checked(slot, where)];
  }

  // Makes `slot` exist (for a unit added at count + 1).  A slot below 0
  // fails with 9.
  void make_room(long slot, const std::source_location& where = std::source_location::current());

  // A new unit: count + 1, and that slot (made to exist) holds `text` and
  // `weight`, overwriting what lay there.
  void add_unit(const Text& text, float weight);

  // Slots 1 to slots.size() take the units now held in `slots`, in that
  // order, and count becomes their number.  Each slot is listed at most
  // once; what the slots above the new count hold afterwards is unspecified.
  void keep(const std::vector<long>& slots);

  float count = 0;

 private:
  std::size_t checked(long slot, const std::source_location& where) const {
    if (slot < 0 || slot >= static_cast<long>(units_.size())) [[unlikely]] {
      raise_failure(FailureCode::kSubscriptRange, where);
    }
    return static_cast<std::size_t>(slot);
  }

  std::vector<Text> units_;
  std::vector<float> weights_;
};

}  // namespace unitlearn

#endif  // UNITLEARN_ENGINE_LEXICON_H_
