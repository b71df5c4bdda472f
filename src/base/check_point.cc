/*
 * Defines each thread's current-events pointer, null until an ActiveRunEvents sets it.
 */
#include "base/check_point.h"

namespace unitlearn {

thread_local constinit RunEvents* t_current_run_events
    __attribute__((tls_model("initial-exec"))) = nullptr;

}  // namespace unitlearn
