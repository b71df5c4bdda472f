#include "engine/lexicon_order.h"

#include <algorithm>
#include <vector>

#include "base/check_point.h"
#include "engine/counted_loop.h"

namespace unitlearn {

void order_lexicon(Lexicon& lexicon) {
  long slots = counted_passes(lexicon.count);
  std::vector<long> order;
  order.reserve(static_cast<std::size_t>(slots));
  for (long k = 1; k <= slots; ++k) {
    check_break();
    if (lexicon.weight(k) > 0) order.push_back(k);
  }
  // Stable: equal weights keep their slot order, so ties at the cut go to
  // the lower slots.
  std::stable_sort(order.begin(), order.end(), [&lexicon](long a, long b) {
    return lexicon.weight(a) > lexicon.weight(b);
  });
  if (order.size() > static_cast<std::size_t>(kLexiconKept)) {
    order.resize(static_cast<std::size_t>(kLexiconKept));
  }
  lexicon.keep(order);
}

}  // namespace unitlearn
