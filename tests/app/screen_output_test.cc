/*
 * Checks which bytes a ScreenOutput passes on at a flush, using a pipe in place of the terminal.
 * Writes outside a frame all arrive in order, while a complete frame gives way to a later complete
 * one. A frame still open at the flush replaces nothing.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "app/terminal.h"

namespace unitlearn {
namespace {

// What reached the terminal side: the bytes written to a pipe.
class ScreenOutputTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::pipe(fds_), 0); }
  void TearDown() override {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  std::string shown() {
    char buffer[256];
    // With the write end still open, a read on an empty pipe blocks, so call this only after a
    // flush that sends something.
    ssize_t got = ::read(fds_[0], buffer, sizeof buffer);
    return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
  }
  int fds_[2];
};

// A painting as the progress display makes one.
void paint(ScreenOutput& screen, const std::string& text) {
  screen.begin_frame();
  screen.write(text);
  screen.end_frame();
}

TEST_F(ScreenOutputTest, OnlyTheLatestUnshownPaintingIsSent) {
  ScreenOutput screen(fds_[1]);
  screen.write("clear;");
  paint(screen, "frame 1;");
  paint(screen, "frame 2;");
  screen.write("after;");
  paint(screen, "frame 3;");
  screen.flush();
  EXPECT_EQ(shown(), "clear;after;frame 3;");
}

TEST_F(ScreenOutputTest, APaintingCutShortGoesOverTheLastCompleteOne) {
  ScreenOutput screen(fds_[1]);
  paint(screen, "frame 1;");
  paint(screen, "frame 2;");
  screen.begin_frame();
  screen.write("frame 3 head;");
  // Flushed before end_frame, so frame 2, the last complete one, goes out ahead of the partial
  // frame 3.
  screen.flush();
  EXPECT_EQ(shown(), "frame 2;frame 3 head;");
}

TEST_F(ScreenOutputTest, APaintingPartlyShownIsCompleted) {
  ScreenOutput screen(fds_[1]);
  screen.begin_frame();
  screen.write("frame 1 head;");
  screen.flush();
  EXPECT_EQ(shown(), "frame 1 head;");
  // The head is already out, so this tail must still arrive although the complete frame 2 follows
  // before the flush.
  screen.write("frame 1 tail;");
  screen.end_frame();
  paint(screen, "frame 2;");
  screen.flush();
  EXPECT_EQ(shown(), "frame 1 tail;frame 2;");
}

}  // namespace
}  // namespace unitlearn
