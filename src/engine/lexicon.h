// The lexicon: units (texts of one or more items) with their weights, in
// slots 1 to `count`.
#ifndef UNITLEARN_ENGINE_LEXICON_H_
#define UNITLEARN_ENGINE_LEXICON_H_

#include <vector>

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
  Text& unit(long slot);
  const Text& unit(long slot) const;
  float& weight(long slot);
  float weight(long slot) const;

  // Makes `slot` exist (for a unit added at count + 1).
  void make_room(long slot);

  float count = 0;

 private:
  std::vector<Text> units_;
  std::vector<float> weights_;
};

}  // namespace unitlearn

#endif  // UNITLEARN_ENGINE_LEXICON_H_
