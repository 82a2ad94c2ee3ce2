// The host keyboard over a pipe: an Escape typed ahead counts as waiting
// before the Escape delay has passed.
#include "platform/stream_keyboard.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace platform {
namespace {

TEST(StreamKeyboardTest, AnEscapeTypedAheadIsWaitingAtOnce) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  StreamKeyboard keyboard(fds[0]);
  keyboard.SetEscapeDelay(60000);  // longer than any test may wait
  ASSERT_EQ(::write(fds[1], "\x1B\x1B", 2), 2);
  // The second Escape ends the first one: Esc, with the second still open.
  EXPECT_TRUE(keyboard.KeyPressed());
  EXPECT_EQ(keyboard.ReadKey(), 27);
  EXPECT_TRUE(keyboard.KeyPressed()) << "the second Esc is waiting";
  ::close(fds[1]);  // the end of input decides it without the delay
  EXPECT_EQ(keyboard.ReadKey(), 27);
  ::close(fds[0]);
}

}  // namespace
}  // namespace platform
