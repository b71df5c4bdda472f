#include "engine/lexicon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "base/single.h"
#include "support/expect_failure.h"
#include "support/lexicon_entries.h"

namespace unitlearn {
namespace {

using testing::slots_holding;

// The lexicon's slots written out plainly, for the operations the rules
// are built on.
struct PlainSlots {
  std::vector<std::string> texts = std::vector<std::string>(1001);
  std::vector<float> weights = std::vector<float>(1001, 0.0f);

  std::vector<long> holding(const std::string& text, long last) const {
    std::vector<long> slots;
    for (long k = 1; k <= last; ++k) {
      if (texts[static_cast<std::size_t>(k)] == text) slots.push_back(k);
    }
    return slots;
  }
  // Items closed by a "/"; the matched text's parts also take what follows
  // its last "/".
  static std::vector<std::string> items(const std::string& text, bool with_rest) {
    std::vector<std::string> out;
    std::string item;
    for (char c : text) {
      if (c == '/') {
        out.push_back(item);
        item.clear();
      } else {
        item += c;
      }
    }
    if (with_rest) out.push_back(item);
    return out;
  }
  void interfere(long matched, long last, float amount) {
    std::vector<std::string> parts = items(texts[static_cast<std::size_t>(matched)], true);
    for (long j = 1; j <= last; ++j) {
      if (j == matched) continue;
      for (const std::string& item : items(texts[static_cast<std::size_t>(j)], false)) {
        for (const std::string& part : parts) {
          float& w = weights[static_cast<std::size_t>(j)];
          if (part == item) w = store(static_cast<long double>(w) - amount);
        }
      }
    }
  }
  // A stable sort by decreasing weight of the positive weights, cut at 996.
  long order(long last) {
    std::vector<long> order;
    for (long k = 1; k <= last; ++k) {
      if (weights[static_cast<std::size_t>(k)] > 0) order.push_back(k);
    }
    std::stable_sort(order.begin(), order.end(), [this](long a, long b) {
      return weights[static_cast<std::size_t>(a)] > weights[static_cast<std::size_t>(b)];
    });
    order.resize(std::min<std::size_t>(order.size(), 996));
    std::vector<std::string> t;
    std::vector<float> w;
    for (long k : order) {
      t.push_back(texts[static_cast<std::size_t>(k)]);
      w.push_back(weights[static_cast<std::size_t>(k)]);
    }
    for (std::size_t i = 0; i < order.size(); ++i) {
      texts[i + 1] = t[i];
      weights[i + 1] = w[i];
    }
    return static_cast<long>(order.size());
  }
};

// Slots 1 to `count` hold the plain slots' texts and weights, bit for bit.
void expect_slots_as_plain(const Lexicon& lexicon, const PlainSlots& plain, long count) {
  for (long k = 1; k <= count; ++k) {
    ASSERT_EQ(lexicon.unit(k), plain.texts[static_cast<std::size_t>(k)]) << "slot " << k;
    ASSERT_EQ(std::bit_cast<std::uint32_t>(lexicon.weight(k)),
              std::bit_cast<std::uint32_t>(plain.weights[static_cast<std::size_t>(k)]))
        << "slot " << k;
  }
}

// The random drivers' changes, made to the lexicon and to the plain slots
// alike: slot `slot` holds `text` and `weight`; a unit added past `count`
// (which grows); `amount` added to a slot's weight.
void set_both(Lexicon& lexicon, PlainSlots& plain, long slot, const std::string& text,
              float weight) {
  lexicon.set_unit(slot, text, weight);
  plain.texts[static_cast<std::size_t>(slot)] = text;
  plain.weights[static_cast<std::size_t>(slot)] = weight;
}
void add_both(Lexicon& lexicon, PlainSlots& plain, long& count, const std::string& text,
              float weight) {
  lexicon.add_unit(text, weight);
  ++count;
  plain.texts[static_cast<std::size_t>(count)] = text;
  plain.weights[static_cast<std::size_t>(count)] = weight;
}
void gain_both(Lexicon& lexicon, PlainSlots& plain, long slot, float amount) {
  lexicon.add_to_weight(slot, amount);
  float& w = plain.weights[static_cast<std::size_t>(slot)];
  w = store(static_cast<long double>(w) + amount);
}

// Random uses of the lexicon, including those only a caller that changes
// the count or the slots between steps makes (a decay of part of the
// order, a unit added inside it, a slot overwritten), against the plain
// slots: lookups, interference and the orderings must give the same slots,
// weights bit for bit.
TEST(LexiconTest, AgreesWithPlainSlotsWhateverTheCallerDoes) {
  const std::vector<std::string> texts = {"a/", "b/", "a/b/", "b/a/", "", "/", "a//",
                                          "a/x", "x", "b/b/", "c/a/"};
  const std::vector<float> weights = {-0.5f, 0, 0.25f, 0.5f, 1, 1, 1.5f, 2, 3};
  for (unsigned seed = 1; seed <= 60; ++seed) {
    std::mt19937 random(seed);
    auto pick = [&random](const auto& values) { return values[random() % values.size()]; };
    Lexicon lexicon;
    PlainSlots plain;
    long count = 0;
    for (long k = 1; k <= 40; ++k) {
      std::string text = pick(texts);
      float weight = pick(weights);
      set_both(lexicon, plain, k, text, weight);
    }
    count = 30 + static_cast<long>(random() % 11);
    lexicon.count = static_cast<float>(count);
    for (int op = 0; op < 400; ++op) {
      SCOPED_TRACE(::testing::Message() << "seed " << seed << ", operation " << op);
      switch (random() % 9) {
        case 0: {  // the decay, sometimes of part of the slots only
          long last = random() % 4 == 0 ? count - static_cast<long>(random() % 3) : count;
          last = std::max(last, 0L);
          float amount = pick(weights) / 4;
          lexicon.lose_everywhere(last, amount);
          for (long k = 1; k <= last; ++k) {
            float& w = plain.weights[static_cast<std::size_t>(k)];
            w = store(static_cast<long double>(w) - amount);
          }
          break;
        }
        case 1:
        case 2: {
          long slot = 1 + static_cast<long>(random() % static_cast<unsigned>(count + 1));
          if (slot > count) break;
          float amount = pick(weights);
          gain_both(lexicon, plain, slot, amount);
          break;
        }
        case 3: {
          if (count >= 1000) break;
          std::string text = pick(texts);
          float weight = pick(weights);
          add_both(lexicon, plain, count, text, weight);
          break;
        }
        case 4: {
          if (count == 0) break;
          long matched = 1 + static_cast<long>(random() % static_cast<unsigned>(count));
          float amount = pick(weights) / 2;
          lexicon.interfere(matched, count, amount);
          plain.interfere(matched, count, amount);
          break;
        }
        case 5: {  // the caller moves the count or rewrites a slot
          if (random() % 2 == 0) {
            long moved = std::clamp(count + static_cast<long>(random() % 5) - 2, 0L, 40L);
            // Slots newly inside the count are filled first: what an
            // ordering leaves past the count is unspecified.
            for (long k = count + 1; k <= moved; ++k) {
              std::string text = pick(texts);
              float weight = pick(weights);
              set_both(lexicon, plain, k, text, weight);
            }
            count = moved;
            lexicon.count = static_cast<float>(count);
          } else {
            long slot = 1 + static_cast<long>(random() % 40);
            std::string text = pick(texts);
            float weight = pick(weights);
            set_both(lexicon, plain, slot, text, weight);
          }
          break;
        }
        default: {
          lexicon.order(count);
          count = plain.order(count);
          ASSERT_EQ(lexicon.count, static_cast<float>(count));
          break;
        }
      }
      ASSERT_NO_FATAL_FAILURE(expect_slots_as_plain(lexicon, plain, count));
      for (const std::string& text : texts) {
        ASSERT_EQ(slots_holding(lexicon, text, count), plain.holding(text, count))
            << "'" << text << "'";
      }
    }
  }
}

// Steps as the engine takes them on a full lexicon, against the plain
// slots: a decay of all, interference from a few matched units (texts of
// few items, so that each touches many units), reinforcement, units added,
// and an ordering that moves only the changed units; weights on a coarse
// grid, so that many tie.
TEST(LexiconTest, AgreesWithPlainSlotsOnAFullLexicon) {
  const std::vector<float> amounts = {0.25f, 0.5f, 1, -0.25f};
  for (unsigned seed = 1; seed <= 6; ++seed) {
    std::mt19937 random(seed);
    auto text = [&random] {
      std::string t;
      for (unsigned n = 1 + random() % 3; n > 0; --n) {
        t += static_cast<char>('a' + random() % 12);
        t += '/';
      }
      return t;
    };
    Lexicon lexicon;
    PlainSlots plain;
    long count = 996;
    for (long k = 1; k <= count; ++k) {
      std::string t = text();
      float weight = static_cast<float>(1 + random() % 40) / 4;
      set_both(lexicon, plain, k, t, weight);
    }
    lexicon.count = static_cast<float>(count);
    lexicon.order(count);
    count = plain.order(count);
    for (int step = 0; step < 150; ++step) {
      SCOPED_TRACE(::testing::Message() << "seed " << seed << ", step " << step);
      lexicon.lose_everywhere(count, 0.0625f);
      for (long k = 1; k <= count; ++k) {
        float& w = plain.weights[static_cast<std::size_t>(k)];
        w = store(static_cast<long double>(w) - 0.0625f);
      }
      for (unsigned pass = random() % 4; pass > 0; --pass) {
        long matched = 1 + static_cast<long>(random() % static_cast<unsigned>(count));
        float bonus = static_cast<float>(random() % 8) / 4;
        gain_both(lexicon, plain, matched, bonus);
        float amount = amounts[random() % amounts.size()];
        lexicon.interfere(matched, count, amount);
        plain.interfere(matched, count, amount);
      }
      for (unsigned added = random() % 3; added > 0 && count < 1000; --added) {
        std::string t = text();
        float weight = static_cast<float>(random() % 12) / 4;
        add_both(lexicon, plain, count, t, weight);
      }
      lexicon.order(count);
      count = plain.order(count);
      ASSERT_EQ(lexicon.count, static_cast<float>(count));
      ASSERT_NO_FATAL_FAILURE(expect_slots_as_plain(lexicon, plain, count));
    }
  }
}

// Steps that lower units in groups of adjacent slots, in the last slots
// and alone, by amounts that move them from none to hundreds of slots
// (weights on a fine grid, many tied), with a few raised and added: the
// ordering that moves only the changed units must give the plain slots'
// stable sort.
TEST(LexiconTest, AgreesWithPlainSlotsWhenGroupsOfUnitsAreLowered) {
  const std::vector<float> drops = {0.015625f, 0.0625f, 0.25f, 1, 4, 0.03125f};
  for (unsigned seed = 1; seed <= 6; ++seed) {
    std::mt19937 random(seed);
    Lexicon lexicon;
    PlainSlots plain;
    long count = 996;
    long made = 0;
    auto text = [&made] {
      // Appended piece by piece: GCC 12 warns falsely on a concatenation.
      std::string t = "u";
      t += std::to_string(++made);
      t += '/';
      return t;
    };
    for (long k = 1; k <= count; ++k) {
      set_both(lexicon, plain, k, text(), static_cast<float>(1 + random() % 640) / 64);
    }
    lexicon.count = static_cast<float>(count);
    lexicon.order(count);
    count = plain.order(count);
    for (int step = 0; step < 100; ++step) {
      SCOPED_TRACE(::testing::Message() << "seed " << seed << ", step " << step);
      for (unsigned group = random() % 6; group > 0 && count > 0; --group) {
        // A group starts anywhere, or within its size of the last slot.
        const long size = 1 + static_cast<long>(random() % 9);
        long first = 1 + static_cast<long>(random() % static_cast<unsigned>(count));
        if (random() % 4 == 0) first = std::max(1L, count - size + 1);
        const float drop = drops[random() % drops.size()];
        for (long k = first; k < first + size && k <= count; ++k) {
          gain_both(lexicon, plain, k, -drop);
        }
      }
      if (random() % 3 == 0 && count > 0) {
        gain_both(lexicon, plain, 1 + static_cast<long>(random() % static_cast<unsigned>(count)),
                  drops[random() % drops.size()]);
      }
      while (count < 996 && random() % 2 == 0) {
        add_both(lexicon, plain, count, text(), static_cast<float>(1 + random() % 640) / 64);
      }
      lexicon.order(count);
      count = plain.order(count);
      ASSERT_EQ(lexicon.count, static_cast<float>(count));
      ASSERT_NO_FATAL_FAILURE(expect_slots_as_plain(lexicon, plain, count));
      // Each unit's record knows its slot: a lookup of its text finds it.
      for (long k = 1; k <= count; ++k) {
        const std::string& t = plain.texts[static_cast<std::size_t>(k)];
        ASSERT_EQ(slots_holding(lexicon, t, count), std::vector<long>{k}) << t;
      }
    }
  }
}

// Steps whose ordering moves units far, on a full lexicon against the
// plain slots: units raised by much (some to slot 1, some from the last
// slot), up to six units added past 996 (beyond slot 1000 too), weights on
// a coarse grid so that raised and added units tie with each other and
// with unchanged ones, and a unit sometimes lowered past them.
TEST(LexiconTest, FarMovesAgreeWithPlainSlots) {
  for (unsigned seed = 1; seed <= 8; ++seed) {
    std::mt19937 random(seed);
    Lexicon lexicon;
    PlainSlots plain;
    plain.texts.resize(1010);
    plain.weights.resize(1010, 0.0f);
    long count = 996;
    long made = 0;
    auto text = [&made] {
      std::string t = "t";
      t += std::to_string(++made);
      t += '/';
      return t;
    };
    for (long k = 1; k <= count; ++k) {
      set_both(lexicon, plain, k, text(), static_cast<float>(32 + random() % 160) / 4);
    }
    lexicon.count = static_cast<float>(count);
    lexicon.order(count);
    count = plain.order(count);
    for (int step = 0; step < 120; ++step) {
      SCOPED_TRACE(::testing::Message() << "seed " << seed << ", step " << step);
      lexicon.lose_everywhere(count, 0.0625f);
      for (long k = 1; k <= count; ++k) {
        float& w = plain.weights[static_cast<std::size_t>(k)];
        w = store(static_cast<long double>(w) - 0.0625f);
      }
      for (unsigned raised = random() % 4; raised > 0; --raised) {
        long slot = count;
        if (random() % 3 != 0) slot = 1 + static_cast<long>(random() % static_cast<unsigned>(count));
        gain_both(lexicon, plain, slot, static_cast<float>(random() % 200) / 4);
      }
      if (random() % 3 == 0) {
        long slot = 1 + static_cast<long>(random() % static_cast<unsigned>(count));
        gain_both(lexicon, plain, slot, -static_cast<float>(random() % 80) / 4);
      }
      for (unsigned added = random() % 7; added > 0; --added) {
        add_both(lexicon, plain, count, text(), static_cast<float>(random() % 200) / 4);
      }
      lexicon.order(count);
      count = plain.order(count);
      ASSERT_EQ(lexicon.count, static_cast<float>(count));
      ASSERT_GE(count, 990);  // full, or nearly: the added units go past 996
      ASSERT_NO_FATAL_FAILURE(expect_slots_as_plain(lexicon, plain, count));
      // Every unit's text is found at its slot: the records learned them.
      for (long k = 1; k <= count; ++k) {
        const std::string& t = plain.texts[static_cast<std::size_t>(k)];
        ASSERT_EQ(slots_holding(lexicon, t, count), std::vector<long>{k}) << t;
      }
    }
  }
}

// Steps as the engine takes them, and the paths between a decay and the
// next ordering that the settled weights must see through, against the
// plain slots: no decay, one or two, or one of part of the slots; nothing
// changed after it, or changes that leave every weight as it was
// (a gain or an interference of 0); units added, also past slot 1000;
// slot 0 holding a weight of its own, never decayed; a copy taken between
// the decay and the ordering (by construction or by assignment), each then
// ordered and driven on alike; and decays whose results are not finite,
// which fail with 6 and leave the weights as the decay made them.
TEST(LexiconTest, DecaysAndWhatFollowsThemAgreeWithPlainSlots) {
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  const std::vector<float> gains = {0, 0.25f, -0.25f, 1, -3, 8};
  const std::vector<float> decays = {0.0625f, 0, 0.5f, -0.0625f, 3e-8f};
  for (unsigned seed = 1; seed <= 12; ++seed) {
    std::mt19937 random(seed);
    long made = 0;
    auto text = [&made, &random] {
      // Few items, so that interference reaches many units.
      std::string t(1, static_cast<char>('a' + random() % 6));
      t += '/';
      if (random() % 3 == 0) {
        t += std::to_string(++made);
        t += '/';
      }
      return t;
    };
    struct Driven {
      Lexicon lexicon;
      PlainSlots plain;
      long count = 0;
    };
    std::vector<Driven> driven(1);
    driven[0].plain.texts.resize(1010);
    driven[0].plain.weights.resize(1010, 0.0f);
    // Sizes across the vector passes' blocks: from a few to a full lexicon.
    const long start = std::vector<long>{5, 40, 150, 996}[seed % 4];
    for (long k = 1; k <= start; ++k) {
      set_both(driven[0].lexicon, driven[0].plain, k, text(),
               static_cast<float>(1 + random() % 64) / 8);
    }
    const float slot_0 = static_cast<float>(random() % 5);
    set_both(driven[0].lexicon, driven[0].plain, 0, "z/", slot_0);
    driven[0].count = start;
    driven[0].lexicon.count = static_cast<float>(start);
    for (int step = 0; step < 60; ++step) {
      SCOPED_TRACE(::testing::Message() << "seed " << seed << ", step " << step);
      // What this step does, the same for every lexicon driven.
      const unsigned decay_kind = random() % 8;  // 0 none, 1 twice, 2 part, 3 not finite
      const float decay = decays[random() % decays.size()];
      const unsigned changes = random() % 4 == 0 ? 0 : random() % 5;
      std::vector<unsigned> draws(64);
      for (unsigned& d : draws) d = static_cast<unsigned>(random());
      const unsigned added = random() % 5 == 0 ? random() % 7 : 0;
      const unsigned copy = random() % 6;  // 0 constructed, 1 assigned
      for (std::size_t i = 0; i < driven.size(); ++i) {
        Lexicon& lexicon = driven[i].lexicon;
        PlainSlots& plain = driven[i].plain;
        long& count = driven[i].count;
        std::size_t next_draw = 0;
        auto draw = [&draws, &next_draw] { return draws[next_draw++ % draws.size()]; };
        auto lose_both = [&](long last, float amount) {
          lexicon.lose_everywhere(last, amount);
          for (long k = 1; k <= last; ++k) {
            float& w = plain.weights[static_cast<std::size_t>(k)];
            w = store(static_cast<long double>(w) - amount);
          }
        };
        if (decay_kind == 3 && count > 0) {
          // A weight so low that the decay overflows: the failure leaves
          // the decayed weights, then the slot is written anew.
          const long odd = 1 + static_cast<long>(draw() % static_cast<unsigned>(count));
          set_both(lexicon, plain, odd, plain.texts[static_cast<std::size_t>(odd)],
                   -std::numeric_limits<float>::max());
          EXPECT_FAILURE(lexicon.lose_everywhere(count, 1e38f), 6);
          // (A single subtraction: store() fails on a result not finite.)
          for (long k = 1; k <= count; ++k) plain.weights[static_cast<std::size_t>(k)] -= 1e38f;
          ASSERT_EQ(plain.weights[static_cast<std::size_t>(odd)], -kInfinity);
          ASSERT_NO_FATAL_FAILURE(expect_slots_as_plain(lexicon, plain, count));
          set_both(lexicon, plain, odd, plain.texts[static_cast<std::size_t>(odd)], 1);
        } else if (decay_kind != 0 && count > 0) {
          const long part = decay_kind == 2 ? static_cast<long>(draw() % 3) : 0;
          lose_both(std::max(count - part, 0L), decay);
          if (decay_kind == 1) lose_both(count, decay);
        }
        for (unsigned c = 0; c < changes && count > 0; ++c) {
          const long slot = 1 + static_cast<long>(draw() % static_cast<unsigned>(count));
          const float gain = gains[draw() % gains.size()];
          if (draw() % 2 == 0) {
            gain_both(lexicon, plain, slot, gain);
          } else {
            const float amount = std::fabs(gain) / 8;
            lexicon.interfere(slot, count, amount);
            plain.interfere(slot, count, amount);
          }
        }
        for (unsigned a = 0; a < added; ++a) {
          add_both(lexicon, plain, count, text(), static_cast<float>(draw() % 64) / 8);
        }
        lexicon.count = static_cast<float>(count);
        ASSERT_NO_FATAL_FAILURE(expect_slots_as_plain(lexicon, plain, count));
      }
      if (copy <= 1 && driven.size() < 3) {
        if (copy == 0) {
          driven.push_back(driven[0]);
        } else {
          Driven other;
          for (long k = 1; k <= 20; ++k) other.lexicon.set_unit(k, "q/", 2);
          other.lexicon.count = 20;
          other.lexicon.order(20);
          other.lexicon.lose_everywhere(20, 0.5f);
          other.lexicon = driven[0].lexicon;
          other.plain = driven[0].plain;
          other.count = driven[0].count;
          driven.push_back(std::move(other));
        }
      }
      for (Driven& d : driven) {
        d.lexicon.order(d.count);
        d.count = d.plain.order(d.count);
        ASSERT_EQ(d.lexicon.count, static_cast<float>(d.count));
        ASSERT_NO_FATAL_FAILURE(expect_slots_as_plain(d.lexicon, d.plain, d.count));
        ASSERT_EQ(std::bit_cast<std::uint32_t>(d.lexicon.weight(0)),
                  std::bit_cast<std::uint32_t>(slot_0));
        if (d.lexicon.counted_positive()) {
          for (long k = 1; k <= d.count; ++k) ASSERT_GT(d.lexicon.weight(k), 0) << "slot " << k;
        }
        if (d.count == 0) add_both(d.lexicon, d.plain, d.count, text(), 1);
      }
    }
  }
}

// Units added from joined texts (how a percept is added) take their items
// from the parts joined: against the plain slots, whatever comes between
// the joins (a unit added or rewritten, its items erased and their ids
// handed out again, the text changed without a join, a part ending past its
// last "/"), every lookup and interference must come out as for a text cut
// anew.
TEST(LexiconTest, JoinedUnitsAgreeWithPlainSlots) {
  const std::vector<std::string> texts = {"a/", "b/", "a/b/", "b/a/a/", "", "/", "a//",
                                          "a/x", "x", "c/", "d/c/", "e/"};
  const std::vector<float> weights = {-0.5f, 0.25f, 1, 2, 3};
  for (unsigned seed = 1; seed <= 40; ++seed) {
    std::mt19937 random(seed);
    auto pick = [&random](const auto& values) { return values[random() % values.size()]; };
    Lexicon lexicon;
    PlainSlots plain;
    long count = 20;
    for (long k = 1; k <= count; ++k) {
      std::string text = pick(texts);
      float weight = pick(weights);
      set_both(lexicon, plain, k, text, weight);
    }
    lexicon.count = static_cast<float>(count);
    for (int op = 0; op < 300; ++op) {
      SCOPED_TRACE(::testing::Message() << "seed " << seed << ", operation " << op);
      auto add = [&](const std::string& text, float weight, bool with_hash) {
        if (with_hash) {
          lexicon.add_unit(text, weight, text_hash(text));
        } else {
          lexicon.add_unit(text, weight);
        }
        ++count;
        plain.texts[static_cast<std::size_t>(count)] = text;
        plain.weights[static_cast<std::size_t>(count)] = weight;
      };
      switch (random() % 6) {
        case 0:
        case 1: {  // a percept: parts joined, then added whole
          if (count == 0 || count > 990) break;
          std::string joined;
          for (unsigned parts = 1 + random() % 3; parts > 0; --parts) {
            std::size_t before = joined.size();
            long slot = 1 + static_cast<long>(random() % static_cast<unsigned>(count));
            switch (random() % 8) {
              case 0: {  // a new single item added first, then joined
                std::string item = pick(texts);
                add(item, 2, true);
                slot = count;
                break;
              }
              case 1:  // a slot rewritten between joins: its items may go
                lexicon.set_unit(slot, pick(texts), 1);
                plain.texts[static_cast<std::size_t>(slot)] = lexicon.unit(slot);
                plain.weights[static_cast<std::size_t>(slot)] = 1;
                break;
              case 2:  // the text changed without a join
                joined += "q/";
                before = joined.size();
                break;
              default:
                break;
            }
            joined += plain.texts[static_cast<std::size_t>(slot)];
            lexicon.join(slot, before);
          }
          if (random() % 8 == 0 && !joined.empty()) joined.back() = 'z';  // same size, other text
          add(joined, pick(weights), true);
          break;
        }
        case 2: {
          if (count == 0) break;
          long matched = 1 + static_cast<long>(random() % static_cast<unsigned>(count));
          lexicon.interfere(matched, count, 0.125f);
          plain.interfere(matched, count, 0.125f);
          break;
        }
        case 3: {
          if (count == 0) break;
          long slot = 1 + static_cast<long>(random() % static_cast<unsigned>(count));
          std::string text = pick(texts);
          set_both(lexicon, plain, slot, text, 1);
          break;
        }
        case 4:
          if (count < 990) add(pick(texts), pick(weights), random() % 2 == 0);
          break;
        default: {
          lexicon.order(count);
          count = plain.order(count);
          ASSERT_EQ(lexicon.count, static_cast<float>(count));
          break;
        }
      }
      ASSERT_NO_FATAL_FAILURE(expect_slots_as_plain(lexicon, plain, count));
      for (long k = 1; k <= count; ++k) {
        const std::string text = plain.texts[static_cast<std::size_t>(k)];
        ASSERT_EQ(slots_holding(lexicon, text, count), plain.holding(text, count))
            << "'" << text << "'";
      }
    }
  }
}

// Lookups of the same texts step after step, against the plain slots:
// texts mostly held once, sometimes by two slots, rewritten, dropped by the
// ordering and brought back; every text is also looked up in a second
// lexicon holding others.
TEST(LexiconTest, LookupsAcrossStepsFindThePlainSlots) {
  std::vector<std::string> pool;
  for (int i = 0; i < 48; ++i) {
    std::string text = std::to_string(i);
    text += "t/";
    pool.push_back(text);
  }
  pool.push_back("");
  const std::vector<float> weights = {-0.5f, 0, 0.5f, 1, 2, 3};
  for (unsigned seed = 1; seed <= 40; ++seed) {
    std::mt19937 random(seed);
    auto pick = [&random](const auto& values) { return values[random() % values.size()]; };
    Lexicon lexicon;
    Lexicon other;
    PlainSlots plain;
    PlainSlots other_plain;
    for (long k = 1; k <= 30; ++k) {
      lexicon.set_unit(k, pool[static_cast<std::size_t>(k)], 1);
      plain.texts[static_cast<std::size_t>(k)] = pool[static_cast<std::size_t>(k)];
      plain.weights[static_cast<std::size_t>(k)] = 1;
      const std::string& shifted = pool[static_cast<std::size_t>(k + 10)];
      other.set_unit(k, shifted, 1);
      other_plain.texts[static_cast<std::size_t>(k)] = shifted;
    }
    long count = 30;
    lexicon.count = static_cast<float>(count);
    other.count = 30;
    for (int op = 0; op < 300; ++op) {
      SCOPED_TRACE(::testing::Message() << "seed " << seed << ", operation " << op);
      switch (random() % 4) {
        case 0: {  // a slot rewritten, perhaps to a text another slot holds
          long slot = 1 + static_cast<long>(random() % static_cast<unsigned>(count));
          std::string text = pick(pool);
          float weight = pick(weights);
          set_both(lexicon, plain, slot, text, weight);
          break;
        }
        case 1: {  // a unit added past the others
          if (count >= 40) break;
          std::string text = pick(pool);
          float weight = pick(weights);
          add_both(lexicon, plain, count, text, weight);
          break;
        }
        case 2: {
          long slot = 1 + static_cast<long>(random() % static_cast<unsigned>(count));
          float amount = pick(weights);
          gain_both(lexicon, plain, slot, amount);
          break;
        }
        default: {  // units with no positive weight dropped
          lexicon.order(count);
          count = plain.order(count);
          if (count == 0) {
            lexicon.add_unit(pool[0], 1);
            count = 1;
            plain.texts[1] = pool[0];
            plain.weights[1] = 1;
          }
          break;
        }
      }
      for (std::size_t t = 0; t < pool.size(); ++t) {
        const std::string& text = pool[t];
        std::vector<long> slots;
        lexicon.for_each_slot_holding(text, text_hash(text), count,
                                      [&slots](long j) { slots.push_back(j); });
        ASSERT_EQ(slots, plain.holding(text, count)) << "'" << text << "'";
        if (t % 3 == 0) {
          std::vector<long> elsewhere;
          other.for_each_slot_holding(text, text_hash(text), 30,
                                      [&elsewhere](long j) { elsewhere.push_back(j); });
          ASSERT_EQ(elsewhere, other_plain.holding(text, 30)) << "'" << text << "' elsewhere";
        }
      }
    }
  }
}

// What a reader that follows texts by their records relies on, against the
// plain slots, over random histories: the records holding a text are the
// slots holding it; whenever they change, a move of the text's group is
// among the moves since; a copy, an assignment and a new lexicon each
// take an identity of their own.
TEST(LexiconTest, TextMovesTellWhenTheRecordsHoldingATextChange) {
  const std::vector<std::string> pool = {"a/", "b/", "a/b/", "", "ab", "c/d/e/", "b/a/", "x/"};
  const std::vector<float> weights = {-0.5f, 0, 0.5f, 1, 2, 3};
  for (unsigned seed = 1; seed <= 30; ++seed) {
    std::mt19937 random(seed);
    auto pick = [&random](const auto& values) { return values[random() % values.size()]; };
    Lexicon lexicon;
    PlainSlots plain;
    long count = 0;
    auto records_of = [&lexicon](const std::string& text) {
      std::vector<int> records;
      lexicon.records_holding(text, text_hash(text), records);
      std::sort(records.begin(), records.end());
      return records;
    };
    std::vector<std::vector<int>> before;
    for (const std::string& text : pool) before.push_back(records_of(text));
    std::uint64_t moves_before = lexicon.text_moves();
    for (int op = 0; op < 200; ++op) {
      SCOPED_TRACE(::testing::Message() << "seed " << seed << ", operation " << op);
      const std::uint64_t identity = lexicon.identity();
      bool copied = false;
      switch (random() % 5) {
        case 0: {  // perhaps a text held already, perhaps at count + 1
          long slot = 1 + static_cast<long>(random() % static_cast<unsigned>(count + 1));
          set_both(lexicon, plain, slot, pick(pool), pick(weights));
          count = std::max(count, slot);
          lexicon.count = static_cast<float>(count);
          break;
        }
        case 1:
          if (count < 30) add_both(lexicon, plain, count, pick(pool), pick(weights));
          break;
        case 2:
          if (count > 0) {
            lexicon.order(count);
            count = plain.order(count);
          }
          break;
        case 3: {
          Lexicon copy(lexicon);
          EXPECT_NE(copy.identity(), lexicon.identity());
          lexicon = copy;
          copied = true;
          break;
        }
        default:
          if (count > 0) {
            long slot = 1 + static_cast<long>(random() % static_cast<unsigned>(count));
            gain_both(lexicon, plain, slot, pick(weights));
          }
          break;
      }
      EXPECT_EQ(lexicon.identity() != identity, copied);
      const std::uint64_t moves = lexicon.text_moves();
      ASSERT_GE(moves, moves_before);
      for (std::size_t t = 0; t < pool.size(); ++t) {
        const std::string& text = pool[t];
        std::vector<int> records = records_of(text);
        // The records' slots from 1 to the count are the slots holding the
        // text there (the plain slots know nothing past the count).
        std::vector<long> slots;
        for (int r : records) {
          const long slot = lexicon.record_slot(r);
          if (slot >= 1 && slot <= count) slots.push_back(slot);
          ASSERT_EQ(lexicon.unit(slot), text);
        }
        std::sort(slots.begin(), slots.end());
        ASSERT_EQ(slots, plain.holding(text, count)) << "'" << text << "'";
        if (records != before[t] && moves - moves_before <= Lexicon::kTextMoveLog) {
          bool logged = false;
          for (std::uint64_t m = moves_before; m < moves; ++m) {
            logged |= lexicon.text_move_group(m) == Lexicon::text_group(text_hash(text));
          }
          EXPECT_TRUE(logged) << "'" << text << "' changed records unlogged";
        }
        before[t] = std::move(records);
      }
      moves_before = moves;
    }
  }
  EXPECT_NE(Lexicon().identity(), Lexicon().identity());
}

// Units of many items (more than a record holds inline), items held
// several times, empty items and parts, preloaded duplicates, interference
// that stops short of the count (units past `last`), units coming and
// going so that every item's postings are rewritten from both ends; and
// copies taken along the way, by construction and by assignment over a
// lexicon of other units, each then driven on by the same operations:
// original and copies must all agree with the plain slots.
TEST(LexiconTest, CopiesAndLongPostingsAgreeWithPlainSlots) {
  const std::vector<std::string> texts = {
      "a/",          "b/",          "a/b/c/d/e/f/", "f/e/d/c/b/a/g/", "a/a/a/",  "a/b/a/b/c/",
      "",            "/",           "//a/",         "a//b//",         "g/",      "h/a/h/",
      "a/b/c/d/e/x", "c/d/e/f/g/h/", "x",          "b/c/d/e/f/g/a/a/"};
  const std::vector<float> weights = {-0.25f, 0.25f, 1, 2, 4};
  for (unsigned seed = 1; seed <= 30; ++seed) {
    std::mt19937 random(seed);
    auto pick = [&random](const auto& values) { return values[random() % values.size()]; };
    struct Driven {
      Lexicon lexicon;
      PlainSlots plain;
      long count = 0;
    };
    std::vector<Driven> driven(1);
    for (long k = 1; k <= 60; ++k) {
      set_both(driven[0].lexicon, driven[0].plain, k, pick(texts), pick(weights));
    }
    driven[0].count = 50;
    driven[0].lexicon.count = 50;
    for (int op = 0; op < 250; ++op) {
      SCOPED_TRACE(::testing::Message() << "seed " << seed << ", operation " << op);
      const unsigned kind = random() % 8;
      const long pick_slot = static_cast<long>(random());
      const std::string text = pick(texts);
      const float weight = pick(weights);
      const long short_by = static_cast<long>(random() % 6);
      if (kind == 7 && driven.size() < 3) {
        if (random() % 2 == 0) {
          driven.push_back(driven[0]);
        } else {
          Driven other;
          for (long k = 1; k <= 30; ++k) other.lexicon.set_unit(k, pick(texts), 1);
          other.lexicon.order(30);
          other.lexicon = driven[0].lexicon;
          other.plain = driven[0].plain;
          other.count = driven[0].count;
          driven.push_back(std::move(other));
        }
      }
      for (Driven& d : driven) {
        Lexicon& lexicon = d.lexicon;
        PlainSlots& plain = d.plain;
        long& count = d.count;
        const long slot = count > 0 ? 1 + pick_slot % count : 0;
        switch (kind) {
          case 0:
          case 1: {
            if (slot == 0) break;
            const long last = std::max(count - short_by, 0L);
            lexicon.interfere(slot, last, 0.125f);
            plain.interfere(slot, last, 0.125f);
            break;
          }
          case 2:
            if (count < 990) add_both(lexicon, plain, count, text, weight);
            break;
          case 3:
            if (slot > 0) set_both(lexicon, plain, slot, text, weight);
            break;
          case 4:
            if (slot > 0) gain_both(lexicon, plain, slot, weight);
            break;
          default: {
            lexicon.order(count);
            count = plain.order(count);
            ASSERT_EQ(lexicon.count, static_cast<float>(count));
            if (count == 0) add_both(lexicon, plain, count, text, 1);
            break;
          }
        }
        ASSERT_NO_FATAL_FAILURE(expect_slots_as_plain(lexicon, plain, count));
        for (const std::string& t : texts) {
          ASSERT_EQ(slots_holding(lexicon, t, count), plain.holding(t, count)) << "'" << t << "'";
        }
      }
    }
  }
}

// Histories of texts written into a few slots, against the plain slots:
// units dropped to the empty text and others taking their slots, the same
// text in several slots, texts of more items than a record holds in
// itself, items held more than once, and records whose postings move as
// others leave (each item at every place of a text).  After each history
// every text of the pool, the empty one included, is found in exactly the
// plain slots holding it, and interference from each slot gives the plain
// weights bit for bit (the postings hold exactly the texts' items).
TEST(LexiconTest, IndexesAgreeWithPlainSlotsAfterHistoriesOfRetexts) {
  struct Write {
    long slot;
    std::string text;
  };
  const std::vector<std::vector<Write>> histories = {
      // A unit dropped and a new one taking its slot, over and over.
      {{1, "a/b/"}, {2, "b/c/"}, {3, "c/a/"}, {3, ""}, {3, "a/c/"}, {1, ""}, {1, "b/a/"},
       {2, ""}, {2, "c/"}},
      // Every slot emptied, then filled again with what they held.
      {{1, "a/"}, {2, "a/b/"}, {3, "a/b/c/"}, {1, ""}, {2, ""}, {3, ""}, {3, "a/b/c/"},
       {2, "a/b/"}, {1, "a/"}},
      // The same text in several slots, leaving one by one.
      {{1, "a/b/"}, {2, "a/b/"}, {3, "a/b/"}, {4, "b/"}, {2, ""}, {1, "b/"}, {3, ""},
       {2, "a/b/"}, {4, ""}},
      // Texts of more items than held inline, and each item at every
      // place, so that the posting moved last is any of a record's uses.
      {{1, "a/b/c/d/e/f/g/"}, {2, "g/f/e/d/c/b/a/"}, {3, "c/d/e/f/g/a/b/"},
       {4, "e/a/"}, {5, "a/"}, {1, ""}, {4, ""}, {6, "b/g/a/c/e/d/f/h/"}, {2, "a/b/"},
       {5, ""}, {3, "h/g/"}},
      // Items held more than once, beside items held once.
      {{1, "a/a/b/"}, {2, "a/b/b/b/"}, {3, "b/a/"}, {1, "a/b/"}, {2, ""}, {4, "b/b/a/a/"},
       {3, "a/a/a/a/a/a/a/"}, {4, "b/"}},
      // Empty items, texts past their last "/", a text of one "/".
      {{1, "/"}, {2, "a//"}, {3, "a/x"}, {4, "x"}, {2, "//a/"}, {1, ""}, {3, "/"},
       {5, "/a/x"}, {4, ""}},
      // Long items (past a short string's own room) dropped and back.
      {{1, "a long item past sixteen bytes/b/"}, {2, "b/a long item past sixteen bytes/"},
       {1, ""}, {3, "a long item past sixteen bytes/"}, {2, "b/"}, {1, "b/b/"}}};
  constexpr long kLast = 8;
  for (std::size_t h = 0; h < histories.size(); ++h) {
    Lexicon lexicon;
    PlainSlots plain;
    std::vector<std::string> pool = {"", "a/", "b/", "x"};
    for (long k = 1; k <= kLast; ++k) set_both(lexicon, plain, k, "", 1.0f + static_cast<float>(k));
    for (std::size_t w = 0; w < histories[h].size(); ++w) {
      const Write& write = histories[h][w];
      SCOPED_TRACE(::testing::Message() << "history " << h << ", write " << w);
      set_both(lexicon, plain, write.slot, write.text, 1.0f + static_cast<float>(write.slot));
      pool.push_back(write.text);
      for (const std::string& text : pool) {
        ASSERT_EQ(slots_holding(lexicon, text, kLast), plain.holding(text, kLast))
            << "'" << text << "'";
      }
      for (long matched = 1; matched <= kLast; ++matched) {
        Lexicon copy = lexicon;
        PlainSlots plain_copy = plain;
        copy.interfere(matched, kLast, 0.125f);
        plain_copy.interfere(matched, kLast, 0.125f);
        ASSERT_NO_FATAL_FAILURE(expect_slots_as_plain(copy, plain_copy, kLast))
            << "matched " << matched;
      }
    }
  }
}

// A lookup of the empty text finds every slot holding it up to `last`,
// the slots past the count an ordering emptied included, and the text
// table may hold it.
TEST(LexiconTest, TheEmptyTextIsFoundWhereverItIs) {
  Lexicon lexicon = testing::make_lexicon(
      {{"a/", 3}, {"", 2}, {"b/", -1}, {"c/", 1}, {"", 0.5f}, {"d/", 0}});
  EXPECT_EQ(slots_holding(lexicon, "", 6), (std::vector<long>{2, 5}));
  EXPECT_TRUE(lexicon.may_hold_text(text_hash("")));
  lexicon.order(6);
  // Kept: a/, "", c/, "" (positive weights); b/ and d/ dropped to empty.
  ASSERT_EQ(lexicon.count, 4.0f);
  EXPECT_EQ(slots_holding(lexicon, "", 6), (std::vector<long>{2, 4, 5, 6}));
  EXPECT_EQ(slots_holding(lexicon, "", 3), (std::vector<long>{2}));
  EXPECT_EQ(slots_holding(lexicon, "b/", 6), std::vector<long>{});
  EXPECT_EQ(slots_holding(lexicon, "", lexicon.last_slot()).size(),
                static_cast<std::size_t>(lexicon.last_slot()) - 2);
  // A unit emptied is found at once.
  lexicon.set_unit(3, "", 1);
  EXPECT_EQ(slots_holding(lexicon, "", 6), (std::vector<long>{2, 3, 4, 5, 6}));
}

TEST(LexiconTest, LoopsPastTheLastSlotFailWith9) {
  Lexicon lexicon;
  EXPECT_EQ(lexicon.last_slot(), 1000);
  EXPECT_FAILURE(lexicon.require(1001), FailureCode::kSubscriptRange);
  lexicon.make_room(1003);
  EXPECT_EQ(lexicon.existing(2000), 1003);
  EXPECT_EQ(lexicon.unit(1003), "");
  EXPECT_FAILURE(lexicon.set_unit(1004, "a/", 1), FailureCode::kSubscriptRange);
  EXPECT_FAILURE(lexicon.make_room(-1), FailureCode::kSubscriptRange);
}

}  // namespace
}  // namespace unitlearn
