#include "engine/lexicon_order.h"

#include "base/check_point.h"
#include "engine/counted_loop.h"

namespace unitlearn {

void order_lexicon(Lexicon& lexicon) {
  check_break();
  long slots = counted_passes(lexicon.count);
  // The ordering reads every weight first: a count past the slots that
  // exist fails before anything moves.
  lexicon.require(slots);
  lexicon.order(slots);
}

}  // namespace unitlearn
