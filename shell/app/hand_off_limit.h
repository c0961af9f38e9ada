// How often a page may have the system open addresses without a user's
// click. Each hand-off starts a browser window or a mail composer, so a
// window lets through at most one that no click asked for every two
// seconds and drops the rest; one that follows a click always goes.
#pragma once

#include <chrono>
#include <optional>

namespace shell {

using HandOffClock = std::chrono::steady_clock;

constexpr std::chrono::seconds UNASKED_HAND_OFF_INTERVAL{2};

enum class Click { None, Asked };

// One window's count of the hand-offs that no click asked for.
struct HandOffLimit {
  std::optional<HandOffClock::time_point> last_unasked;
};

// Whether a hand-off may go at `now`; one that no click asked for is
// counted when it goes.
bool take_hand_off(HandOffLimit& limit, Click click, HandOffClock::time_point now);

// While one lives, the hand-offs asked for on its thread are those of the
// navigation that the window of `limit` is deciding. Decisions do not nest.
class NavigationHandOffs {
 public:
  NavigationHandOffs(HandOffLimit& limit, Click click);
  ~NavigationHandOffs();
  NavigationHandOffs(const NavigationHandOffs&) = delete;
  NavigationHandOffs& operator=(const NavigationHandOffs&) = delete;
};

// Whether a hand-off asked for now may go, by the limit of the navigation
// being decided on this thread; outside a navigation decision (the
// program's own hand-offs) it always may.
bool take_hand_off_now();

}  // namespace shell
