// The limit on hand-offs that no click asked for, on a clock of the test's
// own, and the scope that ties a hand-off to the navigation being decided.
#include "shell/app/hand_off_limit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using shell::Click;

struct Attempt {
  std::chrono::milliseconds at;
  Click click;
  bool goes;
};

TEST(HandOffLimit, OneUnaskedHandOffEveryTwoSecondsAndEveryClickedOne) {
  const std::vector<std::pair<std::string, std::vector<Attempt>>> cases = {
      {"a flood",
       {{0ms, Click::None, true},
        {1ms, Click::None, false},
        {1999ms, Click::None, false},
        {2000ms, Click::None, true},
        {2001ms, Click::None, false},
        {4500ms, Click::None, true}}},
      // A click goes however recent the last hand-off, and does not count
      // against the next unasked one.
      {"clicks",
       {{0ms, Click::None, true},
        {10ms, Click::Asked, true},
        {20ms, Click::Asked, true},
        {30ms, Click::None, false},
        {2000ms, Click::None, true}}},
      {"a click first", {{0ms, Click::Asked, true}, {1ms, Click::None, true}, {2ms, Click::None, false}}},
      // A dropped hand-off does not push the next one further away.
      {"dropped ones", {{0ms, Click::None, true}, {1900ms, Click::None, false}, {2000ms, Click::None, true}}},
  };
  for (const auto& [name, attempts] : cases) {
    shell::HandOffLimit limit;
    auto start = shell::HandOffClock::now();
    for (const auto& attempt : attempts) {
      EXPECT_EQ(shell::take_hand_off(limit, attempt.click, start + attempt.at), attempt.goes)
          << name << " at " << attempt.at.count() << " ms";
    }
  }
}

TEST(HandOffLimit, OnlyHandOffsDuringADecisionAreLimitedEachByItsWindow) {
  shell::HandOffLimit first;
  shell::HandOffLimit second;
  {
    shell::NavigationHandOffs decision(first, Click::None);
    EXPECT_TRUE(shell::take_hand_off_now());
    EXPECT_FALSE(shell::take_hand_off_now());
  }
  {
    shell::NavigationHandOffs decision(second, Click::None);
    EXPECT_TRUE(shell::take_hand_off_now()) << "another window's limit was used";
  }
  {
    shell::NavigationHandOffs decision(first, Click::Asked);
    EXPECT_TRUE(shell::take_hand_off_now());
  }
  // The program's own hand-offs, outside any decision.
  EXPECT_TRUE(shell::take_hand_off_now());
  EXPECT_TRUE(shell::take_hand_off_now());
}

}  // namespace
