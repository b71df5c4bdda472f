// Lexicon update: decay, the unit of each pass, and the whole percept.
#ifndef UNITLEARN_ENGINE_LEXICON_UPDATE_H_
#define UNITLEARN_ENGINE_LEXICON_UPDATE_H_

#include <cstdint>

#include "engine/learning_parameters.h"
#include "engine/lexicon.h"
#include "engine/percept_scan.h"
#include "engine/stream_window.h"

namespace unitlearn {

// Every weight of slots 1 to count loses `decay`.
void apply_decay(Lexicon& lexicon, float decay);

// The strong unit of slot match_index was taken: match_bonus, cursor moved
// past it, percept_text extended, interference on every other slot.
void learn_matched_unit(PerceptScan& scan, StreamWindow& stream, Lexicon& lexicon,
                        const LearningParameters& parameters);

// No strong unit: the first scanned item reinforces every equal slot by
// repeat_bonus, or is added with new_weight.
void learn_single_item(PerceptScan& scan, StreamWindow& stream, Lexicon& lexicon,
                       const LearningParameters& parameters);

// After the passes: a percept of more than one unit is reinforced (first
// equal slot) or added as one unit.
void learn_full_percept(PerceptScan& scan, Lexicon& lexicon,
                        const LearningParameters& parameters);
// The same with `hash` == text_hash(scan.percept_text), as form_percept
// returns it.
void learn_full_percept(PerceptScan& scan, Lexicon& lexicon,
                        const LearningParameters& parameters, std::uint64_t hash);

}  // namespace unitlearn

#endif  // UNITLEARN_ENGINE_LEXICON_UPDATE_H_
