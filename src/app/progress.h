// The progress display: a banner and the count of characters read.
#ifndef UNITLEARN_APP_PROGRESS_H_
#define UNITLEARN_APP_PROGRESS_H_

#include "textio/console.h"

namespace unitlearn {

// Colours 15 on 1, then the whole screen cleared.
void prepare_console(Console& console);

// Row 1: the banner; row 2: "Current location: ", chars_read, "/",
// stream_length + 1, 21 blanks.  Leaves the cursor at the start of row 3.
void show_progress(Console& console, float chars_read, float stream_length);

}  // namespace unitlearn

#endif  // UNITLEARN_APP_PROGRESS_H_
