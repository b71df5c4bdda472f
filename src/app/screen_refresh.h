// The screen's refresh timer: every 40 ms or so it asks the run to bring
// the screen up to date at its next check point, so that the progress
// lines reach the terminal a few dozen times a second whatever the number
// of steps.
#ifndef UNITLEARN_APP_SCREEN_REFRESH_H_
#define UNITLEARN_APP_SCREEN_REFRESH_H_

namespace unitlearn {

// Starts the timer; its requests go to the program's signal events (see
// break_handling.h), which must be installed first.
void start_screen_refresh();
void stop_screen_refresh();

}  // namespace unitlearn

#endif  // UNITLEARN_APP_SCREEN_REFRESH_H_
