// The one test that every table access makes: a slot outside the slots
// that exist fails with 9 ("Indice en dehors des limites") before anything
// is read or stored.
#ifndef UNITLEARN_BASE_CHECKED_SLOT_H_
#define UNITLEARN_BASE_CHECKED_SLOT_H_

#include <cstddef>
#include <source_location>

#include "base/failure.h"

namespace unitlearn {

// The offset of `slot` among the `size` slots numbered from `lower`.  A slot
// outside fails with 9, reported at `where` (the caller's call site).
inline std::size_t checked_slot(long slot, long lower, std::size_t size,
                                const std::source_location& where) {
  long offset = slot - lower;
  if (offset < 0 || offset >= static_cast<long>(size)) [[unlikely]] {
    raise_failure(FailureCode::kSubscriptRange, where);
  }
  return static_cast<std::size_t>(offset);
}

}  // namespace unitlearn

#endif  // UNITLEARN_BASE_CHECKED_SLOT_H_
