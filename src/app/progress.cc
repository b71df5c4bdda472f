#include "app/progress.h"

#include "base/check_point.h"
#include "base/single.h"

namespace unitlearn {

namespace {

constexpr int kForeground = 15;
constexpr int kBackground = 1;
constexpr const char* kBanner = "             PLEASE WAIT";
constexpr const char* kLocation = "Current location: ";
constexpr const char* kLineTail = "                     ";  // 21 blanks

}  // namespace

void prepare_console(Console& console) {
  console.set_colours(kForeground, kBackground);
  console.clear();
}

void show_progress(Console& console, float chars_read, float stream_length) {
  // Nothing reaches a screen without a terminal, so nothing is drawn: a
  // step spent a sixth of its time formatting lines no one would see.
  if (!console.active()) {
    check_break();
    return;
  }
  // Each call repaints both lines in full.
  console.begin_frame();
  console.locate(1, 1);
  console.write_text(kBanner, true);
  console.locate(2, 1);
  console.write_text(kLocation, false);
  console.write_number(chars_read, false);
  console.write_text("/", false);
  // The denominator shown is one more than the stream length.
  console.write_number(store(static_cast<long double>(stream_length) + 1), false);
  console.write_text(kLineTail, true);
  console.end_frame();
}

}  // namespace unitlearn
