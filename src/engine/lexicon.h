// The lexicon: units (texts of one or more items) with their weights, in
// slots 1 to `count`.
//
// The rules see slots: the unit of slot k and its weight, slot 1 the
// heaviest after each ordering.  Beneath the slots the lexicon keeps
// indexes so that a step costs what it changes, not what the lexicon
// holds:
//   - every slot's text in a table of texts, with the slots holding each
//     text (a preloaded lexicon may hold a text in several slots);
//   - every item of every slot's text (the characters before each "/"),
//     with the slots whose text holds it and how many times;
//   - every slot's weight as the last ordering (and the decay of all after
//     it) left it, so that the next ordering finds the units that changed
//     by comparing, and moves only those.
//   - every slot's line for the result file (its text and CR LF), made
//     once when the unit enters the slot.
//   - the groups of the texts that last entered or left a record, so that
//     a reader of the same texts step after step looks them up again only
//     when they may have moved.
// Every slot that exists is indexed, also the slots above `count`; the
// operations below take the last slot their loop reaches and never look
// past it.
//
// Slots 0 to 1000 exist at the start, each with an empty text and weight 0.
// A copy of a lexicon is a whole separate lexicon.
//
// This file and lexicon.cc hold the storage and its indexes; the rules'
// operations live beside the rules that use them: the decay and
// interference (lose_everywhere, interfere) in lexicon_update.cc, the
// ordering (order) in lexicon_order.cc.  engine.cc's learn_step is the map
// of a step.
#ifndef UNITLEARN_ENGINE_LEXICON_H_
#define UNITLEARN_ENGINE_LEXICON_H_

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <source_location>
#include <string_view>
#include <vector>

#include "base/checked_slot.h"
#include "base/failure.h"
#include "base/kept_room.h"
#include "base/line_aligned.h"
#include "base/small_vector.h"
#include "base/text.h"
#include "engine/far_moves.h"
#include "engine/text_table.h"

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
  const Text& unit(long slot,
                   const std::source_location& where = std::source_location::current()) const {
    return records_[static_cast<std::size_t>(slot_record_[checked(slot, where)])].text;
  }
  float weight(long slot,
               const std::source_location& where = std::source_location::current()) const {
    return weights_[checked(slot, where)];
  }
  // unit(slot) followed by CR LF, as a result file's line holds it: kept
  // ready so that a trace copies each unit's line in one piece.  A line of
  // at most kLineBlock bytes starts a block of kLineBlock bytes that may
  // all be read (the bytes past the line are unspecified), so that a writer
  // may copy a fixed size.  Valid until the lexicon next changes.
  static constexpr std::size_t kLineBlock = 48;
  std::string_view unit_line(long slot, const std::source_location& where =
                                            std::source_location::current()) const {
    std::size_t record = static_cast<std::size_t>(slot_record_[checked(slot, where)]);
    const UnitLine& line = lines_[record];
    if (line.size <= kLineBlock) [[likely]] return {line.bytes, line.size};
    return records_[record].long_line;
  }

  // A hint that unit_line(slot) is read soon: a trace reads the lines in
  // slot order, which is no order in memory.  Any slot may be named.
  void prefetch_line(long slot) const {
    if (slot >= 0 && static_cast<std::size_t>(slot) < slot_record_.size()) {
      __builtin_prefetch(&lines_[static_cast<std::size_t>(slot_record_[static_cast<std::size_t>(slot)])]);
    }
  }

  // True when every slot from 1 to count is known to hold a positive
  // weight without looking: an ordering left them so, and no weight, unit
  // or count has changed since.  (False says nothing.)
  bool counted_positive() const { return positive_ && count == positive_count_; }

  // The highest slot that exists.
  long last_slot() const { return static_cast<long>(slot_record_.size()) - 1; }

  // Makes `slot` exist (for a unit added at count + 1).  A slot below 0
  // fails with 9.
  void make_room(long slot, const std::source_location& where = std::source_location::current());

  // Slot `slot` (checked, 9) holds `text` and `weight`: how a preload or a
  // test fills the lexicon.  `count` is left as it is.
  void set_unit(long slot, const Text& text, float weight,
                const std::source_location& where = std::source_location::current());

  // A new unit: count + 1, and that slot (made to exist) holds `text` and
  // `weight`, overwriting what lay there.  `hash`, where given, is
  // text_hash(text).
  void add_unit(const Text& text, float weight);
  void add_unit(const Text& text, float weight, std::uint64_t hash);

  // A text made by joining units' texts one after another (a percept):
  // join(slot, size_before) says that the text of slot's unit was just
  // appended to a text of `size_before` bytes (0 starts a new one).  The
  // lexicon notes the units joined, so that add_unit of exactly that text
  // (each unit still holding the text it was joined with) takes their
  // items instead of cutting the text and looking each item up again.  Any
  // other text is cut as usual: only speed depends on these calls.
  void join(long slot, std::size_t size_before,
            const std::source_location& where = std::source_location::current());

  float count = 0;

  // --- What the learning rules are built on. ---
  //
  // `last` is the last slot a rule's loop reaches; REQUIRES: last <=
  // last_slot() (a loop that would run past the slots that exist fails
  // with 9, which the rule checks with require()).

  // The slots from 1 to `last` that exist, and the failure of a loop over
  // slots 1 to `last`: 9 when `last` is past the last slot.
  long existing(long last) const { return std::min(last, last_slot()); }
  void require(long last,
               const std::source_location& where = std::source_location::current()) const {
    if (last > last_slot()) [[unlikely]] raise_failure(FailureCode::kSubscriptRange, where);
  }

  // weight(slot) + amount, stored as a single (a non-finite sum fails with
  // 6); `slot` is checked (9).
  void add_to_weight(long slot, float amount,
                     const std::source_location& where = std::source_location::current());

  // Every weight of slots 1 to `last` loses `amount`, one rounded
  // subtraction each; a result that is not finite fails with 6.
  void lose_everywhere(long last, float amount);

  // Calls visit(slot) for every slot from 1 to `last` whose text equals
  // `text`, in increasing slot order.  `hash` is text_hash(text).  `visit`
  // may change weights, not texts.  The empty text, which no lookup of the
  // rules asks for, is found by reading every slot up to `last`.
  template <typename Visit>
  void for_each_slot_holding(std::string_view text, std::uint64_t hash, long last,
                             Visit&& visit) const;

  // False when no slot holds a text of this hash (text_hash); true says
  // nothing.  Cheaper than for_each_slot_holding: a reader that tries
  // several texts looks up only those that may be held.
  bool may_hold_text(std::uint64_t hash) const { return texts_.may_hold(hash); }

  // --- Following texts from step to step (the curves' targets). ---
  //
  // Beneath the slots each unit has a record, a number from 0 to
  // last_slot(): the ordering moves records between slots, and a record
  // keeps its text until its slot takes another one.  Every text that
  // enters or leaves a record is a move, numbered from 0 in turn, and the
  // lexicon keeps the group (text_group()) of each of the last kTextMoveLog
  // moves.  A reader that found the records holding a text when
  // text_moves() was m, and later finds no move of the text's group from m
  // on in a lexicon of the same identity, knows they are still exactly the
  // records holding it; their slots it reads afresh with record_slot().

  // A new value whenever a lexicon is made, copied or assigned: a reader's
  // records found in another lexicon (or in this one before an assignment)
  // say nothing about this one.
  std::uint64_t identity() const { return identity_.value(); }

  // The group of texts of this hash (text_hash), 0 to kTextGroups - 1.
  static constexpr std::size_t kTextGroups = 4096;
  static std::uint32_t text_group(std::uint64_t hash) {
    return static_cast<std::uint32_t>(hash >> 20) & (kTextGroups - 1);
  }
  // The moves so far, and the group of move `move`.  REQUIRES for the
  // group: `move` is one of the last kTextMoveLog moves (move <
  // text_moves() <= move + kTextMoveLog).
  static constexpr std::uint64_t kTextMoveLog = 64;
  std::uint64_t text_moves() const { return text_moves_; }
  std::uint32_t text_move_group(std::uint64_t move) const {
    return text_move_log_[static_cast<std::size_t>(move % kTextMoveLog)];
  }

  // Appends to `records` the records holding `text` (of hash `hash`), in
  // no particular order, whatever their slots.  The empty text, held by
  // every record of no unit, is in no index: its records are found by a
  // look at every record.
  void records_holding(std::string_view text, std::uint64_t hash,
                       std::vector<int>& records) const;

  // The slot holding `record`.  REQUIRES: 0 <= record <= last_slot().
  long record_slot(int record) const { return record_slot_[static_cast<std::size_t>(record)]; }

  // Interference after the unit of slot `matched` was taken: every other
  // slot from 1 to `last` loses `amount` once for each pair of a part of
  // the matched text and an equal item of its own text.  The parts are the
  // matched text cut at each "/": its items and what follows the last "/"
  // (normally nothing, an empty part that meets every empty item).  An item
  // is closed by a "/": what follows a text's last "/" is no item of it.
  // Each loss is one rounded subtraction; a result that is not finite fails
  // with 6.  A matched text of 20 "/" or more fails with 9 first (its parts
  // would not fit the split table).
  void interfere(long matched, long last, float amount);

  // Rewrites slots 1 to `last` as the stable order by decreasing weight of
  // their units with a positive weight, keeps the first 996 of them, and
  // sets count to their number.  The units dropped leave the lexicon: the
  // slots from count + 1 to `last` are left with empty texts.
  void order(long last);

 private:
  // A unit text and its place in the indexes.  Records never go away: a
  // slot always holds one, and a record moves between slots only when the
  // ordering moves its unit.  A record of an empty text (a dropped unit's,
  // a slot not filled yet) is in no index: its links are -1, it has no
  // items, and text_id means nothing.
  struct ItemUse {
    int item;     // id in items_
    int times;    // how many times the text holds the item
    int posting;  // where this record is in the item's postings
  };
  // The items held inline: most units hold five items or fewer, and a
  // unit leaving an item's postings rewrites another record's item, whose
  // record is then all that is read.
  static constexpr std::size_t kInlineItems = 5;
  // A copied record keeps its texts' room (as the postings below do), so
  // that a copied lexicon's steps allocate no more than its original's.
  struct Record {
    KeptRoom<Text> text;
    int text_id = TextTable::kNone;
    int prev = -1;  // records holding the same text
    int next = -1;
    std::uint32_t version = 0;  // changes with every new text
    long slashes = 0;
    SmallVector<ItemUse, kInlineItems> items;  // distinct items, in the text's order
    KeptRoom<Text> long_line;  // text and CR LF, when longer than kLineBlock
  };
  struct Posting {
    int record;
    int use;  // index into the record's items
    int times;
  };
  // An item's postings: the records whose text holds it once, apart from
  // those holding it more often (nearly every one holds it once, and its
  // loss then needs no count).  Those holding it once are kept as records
  // alone, so that the interference reads four bytes a posting, beside
  // where each is in its record's items (see held_use).
  struct ItemPostings {
    KeptRoom<std::vector<int>> once;
    KeptRoom<std::vector<int>> once_uses;
    KeptRoom<std::vector<Posting>> repeated;
    bool empty() const { return once.empty() && repeated.empty(); }
  };

  std::size_t checked(long slot, const std::source_location& where) const {
    return checked_slot(slot, 0, slot_record_.size(), where);
  }

  // A text of this hash entered or left a record (see text_moves()).
  void note_text_move(std::uint64_t hash) {
    text_move_log_[static_cast<std::size_t>(text_moves_ % kTextMoveLog)] =
        static_cast<std::uint16_t>(text_group(hash));
    ++text_moves_;
  }

  // What identity() reports: a new one when made, copied or assigned.
  class Identity {
   public:
    Identity() : value_(next()) {}
    Identity(const Identity&) : value_(next()) {}
    Identity& operator=(const Identity&) {
      value_ = next();
      return *this;
    }
    std::uint64_t value() const { return value_; }

   private:
    static std::uint64_t next();
    std::uint64_t value_;
  };

  void retext(int record, const Text& text);
  void retext(int record, const Text& text, std::uint64_t hash);
  // retext() once the text is known to change.
  void replace_text(int record, const Text& text, std::uint64_t hash);
  // Use u of a record whose items are all held inline is kept as u,
  // otherwise as ~u: a record whose posting moves is then only written
  // (a write that misses the cache stalls nothing; a read would).
  static int held_use(const Record& rec, std::size_t u) {
    return rec.items.size() <= kInlineItems ? static_cast<int>(u) : ~static_cast<int>(u);
  }
  static ItemUse& use_at(Record& rec, int held) {
    return held >= 0 ? rec.items.held_inline(static_cast<std::size_t>(held))
                     : rec.items[static_cast<std::size_t>(~held)];
  }
  // REQUIRES (both): the record's text is not empty.
  void unindex(int record);
  void index(int record, std::uint64_t hash);
  // The items of rec.text, cut from it and looked up.
  void cut_items(Record& rec);
  // The items of rec.text taken from the joined text, when rec.text is it
  // and its items are all still held.
  bool take_joined_items(Record& rec);
  // Before the first change of a weight after an ordering: settled_ must
  // hold the weights as they stand (the decay of all keeps it so itself).
  void settle() {
    if (!settled_fresh_) [[unlikely]] take_settled();
  }
  void take_settled();
  // Interference by the postings of one item: each slot holding it (other
  // than the matched unit's, within 1 to `last`) loses `amount` times * its
  // own count of the item.  `matched_use` is the matched unit's use of the
  // item, or null when its text does not hold it.  False when a result is
  // not finite.
  bool lose_by_postings(int item, int times, const ItemUse* matched_use, long last,
                        float amount);
  void order_all(long last);
  void order_changed(long last);
  void place_order(long last);
  // REQUIRES: to < from.
  void shift_unit(long from, long to);
  void renumber_far_moves();

  // By slot.  weights_ and settled_ hold kSlotPadding slots past the last
  // one, never read as weights: the ordering's vector pass reads up to 16
  // slots past a slot that exists.  Both start on a cache line, for the
  // decay's vector pass from slot 0.
  static constexpr std::size_t kSlotPadding = 16;
  std::vector<int> slot_record_;
  std::vector<float, LineAligned<float>> weights_;
  // While in_order_ and settled_fresh_ hold, slots 1 to ordered_count_
  // hold the weights the units had before their first change since the
  // last ordering (after the decay of all, which changes them alike): a
  // unit now lighter can only be too far forward, a heavier one only too
  // far back.  Taken when the first change finds it stale.
  std::vector<float, LineAligned<float>> settled_;
  bool settled_fresh_ = false;
  // Some weight changed (other than by a decay of all) or a unit was added
  // since the last ordering.
  bool any_changed_ = false;
  // Slots ordered_count_ + 1 to added_last_ hold units added since the last
  // ordering, one after another.
  long added_last_ = 0;

  // By record: each unit's line, in a block of its own.
  struct alignas(64) UnitLine {
    char bytes[kLineBlock] = {};
    std::uint32_t size = 2;  // of an empty text's line: CR LF
  };
  std::vector<UnitLine> lines_;

  // By record.
  std::vector<Record> records_;
  // On a cache line: the far moves' vector pass stores 16 records a
  // round from the first, each store then within one line.
  std::vector<int, LineAligned<int>> record_slot_;

  // Kept by index() and unindex() (see text_moves()).
  std::uint64_t text_moves_ = 0;
  std::array<std::uint16_t, kTextMoveLog> text_move_log_{};
  Identity identity_;

  // Texts: the first record holding each (records of one text are linked).
  // Room for a full lexicon's texts at a quarter load, so that lookups that
  // find nothing, most of them, end at once.
  TextTable texts_{4096};
  KeptRoom<std::vector<int>> text_first_;
  // Items: the records holding each.
  TextTable items_{1024};
  KeptRoom<std::vector<ItemPostings>> postings_;

  // The joined text (see join()): its parts (records, as their texts were
  // when joined) and its size; its items are taken from the parts only when
  // it is added (most percepts are not).  joined_valid_ is false once a
  // join could not follow it (a text changed otherwise, or a part after one
  // that ends in characters past its last "/", which would run into the
  // part's first item).
  struct JoinedPart {
    int record;
    std::uint32_t version;
  };
  std::vector<JoinedPart> joined_parts_;
  std::size_t joined_size_ = 0;
  bool joined_open_ = false;  // ends in characters past its last "/"
  bool joined_valid_ = false;

  // The ordering's knowledge: while `in_order_` holds, slots 1 to
  // ordered_count_ were left in order by the last ordering and have
  // changed since only by a decay of all of them alike, or are marked in
  // changed_; slots past ordered_count_ were added since.
  bool in_order_ = false;
  long ordered_count_ = 0;
  // What counted_positive() reports: set by the ordering, cleared by every
  // change of a weight or a unit.
  bool positive_ = false;
  float positive_count_ = 0;

  // Working arrays, kept so that a step allocates nothing.
  std::vector<std::uint64_t> keys_;
  std::vector<long> order_;    // the new slot order, as old slots
  std::vector<long> dropped_;
  std::vector<int> moved_records_;
  std::vector<float> moved_weights_;
  // Slots.  The changed-slots pass stores 16 slots at a time at each
  // count found so far: on a page of its own no store splits across two
  // pages (a lexicon of about 1,000 slots needs at most one page).
  std::vector<int, PageAligned<int>> lowered_;
  std::vector<int> raised_;   // records
  std::vector<std::uint64_t> raised_words_;  // a bit by slot, 64 slots a word
  struct SlotSpan {
    long low;
    long high;
  };
  std::vector<SlotSpan> spans_;  // slots whose records are yet to learn them
  std::vector<FarMove> far_moves_;  // the ordering's far moves, in turn
};

template <typename Visit>
void Lexicon::for_each_slot_holding(std::string_view text, std::uint64_t hash, long last,
                                    Visit&& visit) const {
  if (text.empty()) [[unlikely]] {
    // Empty texts are in no index (most slots past count hold one).
    const long end = existing(last);
    for (long slot = 1; slot <= end; ++slot) {
      if (records_[static_cast<std::size_t>(slot_record_[static_cast<std::size_t>(slot)])]
              .text.empty()) {
        visit(slot);
      }
    }
    return;
  }
  int id = texts_.find(text, hash);
  if (id == TextTable::kNone) return;
  int first = text_first_[static_cast<std::size_t>(id)];
  const Record& head = records_[static_cast<std::size_t>(first)];
  if (head.next < 0) {  // one record: the usual case
    long slot = record_slot_[static_cast<std::size_t>(first)];
    if (slot >= 1 && slot <= last) visit(slot);
    return;
  }
  // Several slots hold the text (a preload may bring duplicates): visit
  // them in slot order, sorting on the stack unless there are many.
  constexpr std::size_t kOnStack = 16;
  std::array<long, kOnStack> few;
  std::vector<long> many;
  std::size_t n = 0;
  for (int r = first; r >= 0; r = records_[static_cast<std::size_t>(r)].next) {
    long slot = record_slot_[static_cast<std::size_t>(r)];
    if (slot < 1 || slot > last) continue;
    if (n < kOnStack) {
      few[n] = slot;
    } else {
      if (n == kOnStack) many.assign(few.begin(), few.end());
      many.push_back(slot);
    }
    ++n;
  }
  long* slots = n <= kOnStack ? few.data() : many.data();
  std::sort(slots, slots + n);
  for (std::size_t k = 0; k < n; ++k) visit(slots[k]);
}

}  // namespace unitlearn

#endif  // UNITLEARN_ENGINE_LEXICON_H_
