#include "engine/lexicon_update.h"

#include "base/check_point.h"
#include "base/single.h"
#include "engine/counted_loop.h"
#include "engine/text_table.h"

namespace unitlearn {

// Each loop of the rules below runs over slots 1 to a bound that may lie
// past the slots that exist (only a count set from outside does that): the
// slots that exist are handled, then the loop's next slot fails with 9.

void apply_decay(Lexicon& lexicon, float decay) {
  if (!(lexicon.count > 0)) return;
  check_break();
  long slots = counted_passes(lexicon.count);
  lexicon.lose_everywhere(lexicon.existing(slots), decay);
  lexicon.require(slots);
}

void learn_matched_unit(PerceptScan& scan, StreamWindow& stream, Lexicon& lexicon,
                        const LearningParameters& parameters) {
  long matched = whole(scan.match_index);
  lexicon.add_to_weight(matched, parameters.match_bonus);
  stream.cursor = scan.prefix_end(whole(scan.match_length));
  append(scan.percept_text, lexicon.unit(matched));
  check_break();
  long slots = counted_passes(lexicon.count);
  lexicon.interfere(matched, lexicon.existing(slots), parameters.interference);
  lexicon.require(slots);
}

void learn_single_item(PerceptScan& scan, StreamWindow& stream, Lexicon& lexicon,
                       const LearningParameters& parameters) {
  const Text& item = scan.prefix(1);
  bool item_known = false;
  if (lexicon.count > 0) {
    // No threshold here: every equal slot is reinforced, however weak.
    long slots = counted_passes(lexicon.count);
    lexicon.for_each_slot_holding(item, text_hash(item), lexicon.existing(slots), [&](long k) {
      lexicon.add_to_weight(k, parameters.repeat_bonus);
      item_known = true;
    });
    lexicon.require(slots);
  }
  if (!item_known) lexicon.add_unit(item, parameters.new_weight);
  stream.cursor = scan.prefix_end(1);
  append(scan.percept_text, item);
}

void learn_full_percept(PerceptScan& scan, Lexicon& lexicon,
                        const LearningParameters& parameters) {
  if (!(scan.units_taken > 1)) return;
  if (lexicon.count > 0) {
    // The search stops at the first equal slot: only that one is
    // reinforced.  A count that is never met (not whole) lets it run on
    // through every slot that exists.
    scan.match_found = false;
    long last = search_end(lexicon.count);
    long first = 0;
    lexicon.for_each_slot_holding(scan.percept_text, text_hash(scan.percept_text),
                                  lexicon.existing(last), [&first](long k) {
                                    if (first == 0) first = k;
                                  });
    if (first > 0) {
      scan.match_found = true;
      scan.search_slot = static_cast<float>(first);
    } else {
      lexicon.require(last);
      scan.search_slot = static_cast<float>(last);
    }
  }
  if (scan.match_found && lexicon.count > 0) {
    lexicon.add_to_weight(whole(scan.search_slot), parameters.repeat_bonus);
  } else {
    lexicon.add_unit(scan.percept_text, parameters.new_weight);
  }
}

}  // namespace unitlearn
