// Lexicon ordering and pruning at the end of every step.
#ifndef UNITLEARN_ENGINE_LEXICON_ORDER_H_
#define UNITLEARN_ENGINE_LEXICON_ORDER_H_

#include "engine/lexicon.h"

namespace unitlearn {

// Rewrites slots 1 to count as the stable order by decreasing weight of the
// units with positive weight, cut at 996 units.
void order_lexicon(Lexicon& lexicon);

}  // namespace unitlearn

#endif  // UNITLEARN_ENGINE_LEXICON_ORDER_H_
