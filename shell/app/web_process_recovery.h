// What a window does when the process that runs its pages ends (a crash,
// the out-of-memory killer): it loads its page again in a new one, at most a
// few times a minute, so that a page that ends its process every time it
// loads cannot keep the machine busy.
#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>

namespace shell {

using RecoveryClock = std::chrono::steady_clock;

// No more than MAX_RELOADS reloads in any RELOAD_PERIOD.
inline constexpr std::size_t MAX_RELOADS = 3;
inline constexpr std::chrono::seconds RELOAD_PERIOD{60};

// The times of the reloads made or planned, oldest first.
struct ReloadTimes {
  std::deque<RecoveryClock::time_point> recent;
};

// Plans a reload asked for at `now`: how long to wait before making it, so
// that there are never more than MAX_RELOADS in one RELOAD_PERIOD.
RecoveryClock::duration plan_reload(ReloadTimes& times, RecoveryClock::time_point now);

// From now on, when the web process of `web_view` ends, the view loads the
// page it showed again, or `start_url` when it showed none or that page
// cannot be reached.
void reload_after_web_process_ends(WebKitWebView* web_view, std::string start_url);

}  // namespace shell
