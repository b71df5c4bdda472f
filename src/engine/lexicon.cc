#include "engine/lexicon.h"

#include <utility>

#include "base/failure.h"
#include "base/single.h"

namespace unitlearn {

Lexicon::Lexicon()
    : units_(static_cast<std::size_t>(kLexiconSlots + 1)),
      weights_(static_cast<std::size_t>(kLexiconSlots + 1), 0.0f) {}

void Lexicon::make_room(long slot, const std::source_location& where) {
  if (slot < 0) [[unlikely]] raise_failure(FailureCode::kSubscriptRange, where);
  if (slot >= static_cast<long>(units_.size())) {
    units_.resize(static_cast<std::size_t>(slot) + 1);
    weights_.resize(static_cast<std::size_t>(slot) + 1, 0.0f);
  }
}

void Lexicon::add_unit(const Text& text, float new_weight) {
  count = store(count + 1.0L);
  long slot = whole(count);
  make_room(slot);
  unit(slot) = text;
  weight(slot) = new_weight;
}

void Lexicon::keep(const std::vector<long>& slots) {
  std::vector<Text> kept_units;
  std::vector<float> kept_weights;
  kept_units.reserve(slots.size());
  kept_weights.reserve(slots.size());
  for (long slot : slots) {
    std::size_t i = checked(slot, std::source_location::current());
    kept_units.push_back(std::move(units_[i]));
    kept_weights.push_back(weights_[i]);
  }
  make_room(static_cast<long>(slots.size()));
  for (std::size_t j = 0; j < slots.size(); ++j) {
    units_[j + 1] = std::move(kept_units[j]);
    weights_[j + 1] = kept_weights[j];
  }
  count = static_cast<float>(slots.size());
}

}  // namespace unitlearn
