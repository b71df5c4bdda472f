/*
 * Learns a lexicon of weighted units from a character stream in which "/" ends an item and "//"
 * ends a record, then averages the weights of chosen target units over stretches of that stream.
 * The step methods pass their results on through members, so their order matters: the window is
 * filled before start_step measures it, the percept size is drawn before form_percept compares
 * against it, and trim_window needs the cursor that form_percept leaves. Learning only changes
 * weights and appends units; order_lexicon is where units drop out. Slots and text positions count
 * from 1, and the counters are whole numbers held as floats.
 */
#include "reference_model.h"

#include <cmath>
#include <utility>

#include "base/failure.h"
#include "base/single.h"
#include "base/text.h"

// Arithmetic on singles is written in double and rounded by store(): one
// addition or subtraction of two singles rounds to the same single from
// double as from extended precision, and the draw's terms are exact in
// double for the bounds the tests use.

namespace unitlearn::testing {
namespace {

// The fill goes on while the window is shorter than this.
constexpr std::size_t kFillBelow = 61;
// Applied only when the lexicon is ordered, so count may exceed it while a percept is being
// learned.
constexpr float kMostUnitsKept = 996;
constexpr long kLexiconLastSlot = 1000;

// A counter's next value, stored as a single.
float next(float counter) { return store(static_cast<double>(counter) + 1); }

long slot_of(float value) { return whole(value); }

// The character at `position` (1 = first) as a text, "" past the end; a
// position below 1 fails with 5, as the model's piece of a text does.
std::string char_at(const std::string& text, long position) {
  if (position < 1) raise_failure(FailureCode::kIllegalCall);
  if (static_cast<std::size_t>(position) > text.size()) return "";
  return text.substr(static_cast<std::size_t>(position - 1), 1);
}

}  // namespace

ReferenceModel::ReferenceModel(std::string stream, const ReferenceSettings& settings,
                               float start_seed)
    : seed(start_seed), stream_(std::move(stream)), settings_(settings) {}

// Text i goes to slot i + 1. entry_weights must be at least as long as texts, and preload_count,
// not the number of texts, decides how many slots the other methods visit.
void ReferenceModel::preload(const std::vector<std::string>& texts,
                             const std::vector<float>& entry_weights, float preload_count) {
  for (std::size_t i = 0; i < texts.size(); ++i) {
    long slot = static_cast<long>(i) + 1;
    unit_texts.at(slot) = texts[i];
    weights.at(slot) = entry_weights[i];
  }
  count = preload_count;
}

// Byte 0x1A ends the input just as the end of the stream does. The position does not move past it,
// so a repeated read fails again.
std::string ReferenceModel::read_one_char() {
  if (stream_position_ >= stream_.size() || stream_[stream_position_] == '\x1a') {
    raise_failure(FailureCode::kInputPastEnd);
  }
  return std::string(1, stream_[stream_position_++]);
}

// Each pass takes one item with its "/" and one character more, because only that character tells
// whether the record ends. From "ab/cd//" the first pass takes "ab/c" and the second "d//", which
// sets record_ended. An open window therefore ends with the first character of the next item, and
// scan_items relies on this.
void ReferenceModel::fill_window() {
  while (window.size() < kFillBelow && record_ended == 0) {
    item_text = "";
    do {
      next_char = read_one_char();
      chars_read = next(chars_read);
      item_text = item_text + next_char;
    } while (next_char != "/");
    next_char = read_one_char();
    chars_read = next(chars_read);
    if (next_char == "/") record_ended = 1;
    item_text = item_text + next_char;
    window = window + item_text;
  }
}

void ReferenceModel::start_step() {
  cursor = 0;
  window_length = store(static_cast<double>(window.size()));
}

// Weights may fall to zero or below here; such units keep their slots until order_lexicon drops
// them.
void ReferenceModel::apply_decay() {
  if (count > 0) {
    float bound = count;
    for (float k = 1; k <= bound; k = next(k)) {
      float& weight = weights.at(slot_of(k));
      weight = store(static_cast<double>(weight) - settings_.decay);
    }
  }
}

// Steps the seed to 75 * seed modulo 65537 and scales it to the range of sizes. With seed 1000,
// 75000 - 65537 gives 9463 and a draw of about 0.144; for sizes 1 to 3 the span is 3, floor(0.43)
// is 0, and the size is 1.
void ReferenceModel::draw_percept_size() {
  double product = 75.0 * static_cast<double>(seed);
  double multiple = 65537.0 * std::floor(product / 65537.0);
  seed = store(product - multiple);
  draw = store(static_cast<double>(seed) / 65536.0);
  double span = static_cast<double>(settings_.max_units) - settings_.min_units + 1;
  percept_size = store(std::floor(span * draw) + settings_.min_units);
}

// Each pass scans ahead up to max_items items, takes one unit from their start, and lets the
// learning method move the cursor back to that unit's end. The next pass then rescans the items
// that were looked at but not taken.
void ReferenceModel::form_percept() {
  percept_text = "";
  units_taken = 0;
  window_done = 0;
  do {
    units_taken = next(units_taken);
    item_count = 0;
    // Below 1 the scan could never stop by count: the first pass fails as
    // one above 10 does.
    if (settings_.max_items < 1) raise_failure(FailureCode::kSubscriptRange);
    float bound = settings_.max_items;
    for (float k = 1; k <= bound; k = next(k)) {
      prefixes.at(slot_of(k)) = "";
      prefix_ends.at(slot_of(k)) = 0;
    }
    scan_items();
    if (count > 0 && item_count > 0) {
      find_longest_match();
    } else {
      match_found = 0;
      match_index = 0;
      match_length = 1;
    }
    // The scan reached the window's end, but the unit taken stops earlier. With three items
    // scanned and a match of one, two are still to be read, so the percept may go on.
    if (window_done == 1 && match_length < item_count) window_done = 0;
    if (match_found == 1 && count > 0) {
      learn_matched_unit();
    } else {
      learn_single_item();
    }
  } while (!(units_taken == percept_size || window_done == 1));
}

// Builds cumulative prefixes: "ab/cd/" gives "ab/" ending at 3 and "ab/cd/" ending at 6, so a
// match of any length knows where the cursor must return.
void ReferenceModel::scan_items() {
  for (;;) {
    cursor = next(cursor);
    scan_char = char_at(window, slot_of(cursor));
    if (scan_char != "/") scan_item = scan_item + scan_char;
    if (scan_char == "/") {
      item_count = next(item_count);
      prefix_ends.at(slot_of(item_count)) = cursor;
      // The first item reads slot 0, which must stay empty for its prefix to be the item alone.
      prefixes.at(slot_of(item_count)) =
          prefixes.at(whole(static_cast<double>(item_count) - 1)) + scan_item + "/";
      scan_item = "";
      // The window's last character is the lookahead or a record's second "/", so a "/" just
      // before it closes the last complete item.
      if (static_cast<double>(cursor) == static_cast<double>(window_length) - 1) {
        window_done = 1;
      }
      if (char_at(window, whole(static_cast<double>(cursor) + 1)) == "/") window_done = 1;
    }
    if (item_count == settings_.max_items || window_done == 1 || scan_char == "") break;
  }
}

// Tries the longest prefix first and shortens it until a unit above the threshold equals it.
// Without a match it ends at length 1, the length learn_single_item consumes. The caller must
// ensure count and item_count are at least 1, since both loops end on equality.
void ReferenceModel::find_longest_match() {
  match_found = 0;
  match_index = 0;
  match_length = next(item_count);
  do {
    match_length = store(static_cast<double>(match_length) - 1);
    search_slot = 0;
    do {
      search_slot = next(search_slot);
      // The search runs on after a hit, so among equal texts the highest slot wins.
      if (weights.at(slot_of(search_slot)) > settings_.threshold &&
          prefixes.at(slot_of(match_length)) == unit_texts.at(slot_of(search_slot))) {
        match_found = 1;
        match_index = search_slot;
      }
    } while (!(search_slot == count));
  } while (!(match_length == 1 || match_found == 1));
}

// Strengthens the matched unit, then weakens each other unit once for every item it shares with
// it. If "ab/cd/" matched, "ab/ab/" loses the interference twice.
void ReferenceModel::learn_matched_unit() {
  ++events.matched_units;
  long matched = slot_of(match_index);
  weights.at(matched) = store(static_cast<double>(weights.at(matched)) + settings_.match_bonus);
  cursor = prefix_ends.at(slot_of(match_length));
  percept_text = percept_text + unit_texts.at(matched);

  const std::string unit = unit_texts.at(matched);
  part_count = 1;
  float length = store(static_cast<double>(unit.size()));
  for (float i = 1; i <= length; i = next(i)) {
    std::string c = char_at(unit, slot_of(i));
    if (c == "/") {
      // The closing "/" also advances the count, so "ab/cd/" gives three parts, the last one
      // empty; that part can equal only an empty item.
      part_count = next(part_count);
    } else {
      unit_parts.at(slot_of(part_count)) = unit_parts.at(slot_of(part_count)) + c;
    }
  }

  float parts = part_count;
  for (float i = 1; i <= parts; i = next(i)) {
    std::string part = unit_parts.at(slot_of(i));
    // Parts are built by appending, so each must be emptied before the next matched unit is split.
    unit_parts.at(slot_of(i)) = "";
    float slots = count;
    for (float j = 1; j <= slots; j = next(j)) {
      if (j == match_index) continue;
      // Emptied for every slot: characters after a text's last "/" never
      // join the first item of the next slot.
      other_item = "";
      const std::string other = unit_texts.at(slot_of(j));
      float other_length = store(static_cast<double>(other.size()));
      for (float q = 1; q <= other_length; q = next(q)) {
        std::string c = char_at(other, slot_of(q));
        if (c == "/") {
          if (part == other_item) {
            float& weight = weights.at(slot_of(j));
            weight = store(static_cast<double>(weight) - settings_.interference);
            ++events.interference_losses;
          }
          other_item = "";
        } else {
          other_item = other_item + c;
        }
      }
    }
  }
}

// Also runs for an item that is in the lexicon but not above the threshold, which is how a weak
// unit gains weight. Every slot holding the text gets the bonus; a new unit is added only when
// none does.
void ReferenceModel::learn_single_item() {
  item_known = 0;
  if (count > 0) {
    float bound = count;
    for (float k = 1; k <= bound; k = next(k)) {
      if (unit_texts.at(slot_of(k)) == prefixes.at(1)) {
        float& weight = weights.at(slot_of(k));
        weight = store(static_cast<double>(weight) + settings_.repeat_bonus);
        item_known = 1;
      }
    }
  }
  if (item_known == 0) add_unit(prefixes.at(1));
  cursor = prefix_ends.at(1);
  percept_text = percept_text + prefixes.at(1);
}

void ReferenceModel::add_unit(const std::string& text) {
  count = next(count);
  long slot = slot_of(count);
  // No cap at slot 1000 within a step: the ordering at the step's end cuts
  // the lexicon back to 996 units.
  if (slot > kLexiconLastSlot) {
    unit_texts.reach(slot);
    weights.reach(slot);
    ++events.slots_past_1000;
  }
  unit_texts.at(slot) = text;
  weights.at(slot) = settings_.new_weight;
}

// A percept of one unit was already learned in form_percept, so it is skipped here to avoid a
// second bonus. The search stops at the first equal text, leaving search_slot on the unit to
// strengthen.
void ReferenceModel::learn_full_percept() {
  if (!(units_taken > 1)) return;
  if (count > 0) {
    match_found = 0;
    search_slot = 0;
    do {
      search_slot = next(search_slot);
      if (unit_texts.at(slot_of(search_slot)) == percept_text) match_found = 1;
    } while (!(match_found == 1 || search_slot == count));
  }
  if (match_found == 1 && count > 0) {
    float& weight = weights.at(slot_of(search_slot));
    weight = store(static_cast<double>(weight) + settings_.repeat_bonus);
  } else {
    add_unit(percept_text);
  }
}

// Selection sort by falling weight: each pass copies out the heaviest unit and zeroes its weight
// so it is not picked again. Weights 2, -0.5 and 3 become 3, 2 and 0, and count drops to 2. Among
// equal weights the lowest slot comes first.
void ReferenceModel::order_lexicon() {
  // The sort tables reach as far as a lexicon that grew past 1000.
  sorted_weights.reach(unit_texts.upper());
  sorted_units.reach(unit_texts.upper());

  float bound = count;
  for (float j = 1; j <= bound; j = next(j)) {
    best_weight = 0;
    for (float q = 1; q <= bound; q = next(q)) {
      float weight = weights.at(slot_of(q));
      if (weight > best_weight) {
        best_weight = weight;
        sorted_weights.at(slot_of(j)) = weight;
        sorted_units.at(slot_of(j)) = unit_texts.at(slot_of(q));
        best_slot = q;
      } else if (weight == best_weight && weight > 0) {
        // Counts comparisons equal to the best so far, so one pair of equal units can add to this
        // in several passes.
        ++events.ordering_ties;
      }
    }
    // Once no positive weight is left, this clears what an earlier step's sort stored in the slot,
    // which would otherwise be counted as a kept unit.
    if (best_weight == 0) sorted_weights.at(slot_of(j)) = 0;
    if (best_weight > 0) weights.at(slot_of(best_slot)) = 0;
  }
  positive_count = 0;
  for (float j = 1; j <= bound; j = next(j)) {
    if (sorted_weights.at(slot_of(j)) > 0) positive_count = next(positive_count);
  }
  count = positive_count;
  if (count > kMostUnitsKept) count = kMostUnitsKept;
  float kept = count;
  for (float j = 1; j <= kept; j = next(j)) {
    unit_texts.at(slot_of(j)) = sorted_units.at(slot_of(j));
    weights.at(slot_of(j)) = sorted_weights.at(slot_of(j));
  }
}

// Drops what the percept consumed: length 63 with the cursor at 40 keeps the last 23 characters.
// Fewer than 2 left means no complete item remains, only the lookahead or the record's closing
// "/".
bool ReferenceModel::trim_window() {
  double remaining = static_cast<double>(window_length) - cursor;
  window = right(window, whole(remaining));
  return remaining >= 2;
}

// While record_ended is set, fill_window reads nothing; clearing it once only the closing "/" is
// left lets the next record in.
void ReferenceModel::end_record() {
  if (record_ended == 1 && window == "/") {
    record_ended = 0;
    window = "";
  }
}

bool ReferenceModel::loop_test(float stream_length) const {
  return chars_read < stream_length && record_ended == 0;
}

ReferenceCurves::ReferenceCurves(std::vector<std::string> targets)
    : targets_(std::move(targets)),
      cells_(static_cast<long>(targets_.size()), ReferenceSlots<float>(10)) {}

// Adds the current weights to the open column, so a column holds sums until it is divided. Only
// weights above 1 count.
void ReferenceCurves::accumulate(const ReferenceModel& model) {
  long column = slot_of(column_);
  float targets = store(static_cast<double>(targets_.size()));
  for (float i = 1; i <= targets; i = next(i)) {
    float slots = model.count;
    for (float j = 1; j <= slots; j = next(j)) {
      float weight = model.weights.at(slot_of(j));
      if (weight > 1 && targets_[static_cast<std::size_t>(slot_of(i)) - 1] ==
                            model.unit_texts.at(slot_of(j))) {
        float& cell = cells_.at(slot_of(i)).at(column);
        cell = store(static_cast<double>(cell) + weight);
      }
    }
  }
}

// Closes at most one column per call. For a stream of 1000, column 3 closes once more than 300
// characters are read, but not from 995 on; that stretch is left to close_last_column.
void ReferenceCurves::close_checkpoint(float chars_read, float stream_length,
                                       float step_count) {
  long double bound = static_cast<long double>(stream_length) / 10 * column_;
  if (chars_read > bound && chars_read < static_cast<double>(stream_length) - 5) {
    divide_column(step_count);
    steps_at_last_checkpoint_ = step_count;
    column_ = next(column_);
  }
}

void ReferenceCurves::close_last_column(float step_count) { divide_column(step_count); }

// step_count is a running total, so subtracting the steps at the last checkpoint gives the steps
// summed in this column, and the division turns each sum into a mean per step.
void ReferenceCurves::divide_column(float step_count) {
  long column = slot_of(column_);
  double steps = static_cast<double>(step_count) - steps_at_last_checkpoint_;
  float targets = store(static_cast<double>(targets_.size()));
  for (float i = 1; i <= targets; i = next(i)) {
    float& cell = cells_.at(slot_of(i)).at(column);
    cell = quotient(cell, steps);
  }
}

}  // namespace unitlearn::testing
