#include "base/check_point.h"

namespace unitlearn {

thread_local constinit RunEvents* t_current_run_events = nullptr;

}  // namespace unitlearn
