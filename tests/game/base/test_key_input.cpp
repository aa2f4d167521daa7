// The keyboard state: keys taken once, focus levels, typed text while captured.

#include <gtest/gtest.h>

#include "base/key_input.h"

namespace {

// Feeds key presses, releases and typed text straight into a key_input. A press waits until one
// poller takes it or the key is released. Pollers name their level, and one below the level pushed
// last gets neither keys nor text, while what it asked for stays for the higher level.
TEST(KeyInput, KeysAreTakenOnceAndLevelsShutOutLowerPollers) {
  key_input k;
  k.key_down('S', 1);
  EXPECT_EQ(k.modifiers(), 1);
  EXPECT_TRUE(k.peek_key('S', 0));
  EXPECT_TRUE(k.take_key('S', 0));
  EXPECT_FALSE(k.take_key('S', 0)) << "one press, one taker";
  k.key_down('P', 2);
  k.key_up('P');
  EXPECT_FALSE(k.take_key('P', 0)) << "released before it was taken";
  // 256 + 65 = 321, whose low byte is 65, the code of 'A'.
  k.key_down(256 + 'A', 0);
  EXPECT_TRUE(k.take_key('A', 0)) << "codes use their low byte";

  k.push_level(10);
  k.key_down('C', 0);
  EXPECT_FALSE(k.take_key('C', 0));
  EXPECT_FALSE(k.peek_key('C', 0));
  EXPECT_TRUE(k.take_key('C', 10)) << "the bit stayed for the console";
  k.pop_level();
  EXPECT_EQ(k.level(), 0);
  k.pop_level();
  EXPECT_EQ(k.level(), 0) << "an empty stack changes nothing";
}

TEST(KeyInput, TextIsQueuedOnlyWhileCaptured) {
  key_input k;
  k.push_text("lost");
  k.text_capture = true;
  k.push_text("a");
  k.push_text("\xC3\xA9");
  k.push_level(10);
  // Refused at level 0, "a" is still first in the queue for level 10.
  EXPECT_STREQ(k.pop_text(0).c_str(), "");
  EXPECT_STREQ(k.pop_text(10).c_str(), "a");
  EXPECT_STREQ(k.pop_text(10).c_str(), "\xC3\xA9");
  EXPECT_STREQ(k.pop_text(10).c_str(), "");
}

}  // namespace
