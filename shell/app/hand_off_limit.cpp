#include "shell/app/hand_off_limit.h"

#include <cassert>

namespace shell {
namespace {

struct Decision {
  HandOffLimit* limit = nullptr;
  Click click = Click::None;
};

// Navigations are decided on the main thread; a hand-off asked for on any
// other thread belongs to no navigation.
thread_local Decision CURRENT_DECISION;

}  // namespace

bool take_hand_off(HandOffLimit& limit, Click click, HandOffClock::time_point now) {
  if (click == Click::Asked) return true;
  if (limit.last_unasked && now - *limit.last_unasked < UNASKED_HAND_OFF_INTERVAL) return false;
  limit.last_unasked = now;
  return true;
}

NavigationHandOffs::NavigationHandOffs(HandOffLimit& limit, Click click) {
  assert(!CURRENT_DECISION.limit);
  CURRENT_DECISION = {&limit, click};
}

NavigationHandOffs::~NavigationHandOffs() {
  CURRENT_DECISION = {};
}

bool take_hand_off_now() {
  if (!CURRENT_DECISION.limit) return true;
  return take_hand_off(*CURRENT_DECISION.limit, CURRENT_DECISION.click, HandOffClock::now());
}

}  // namespace shell
