// How often a window loads its page again after its web process ended.
#include "shell/app/web_process_recovery.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace std::chrono_literals;
using shell::RecoveryClock;

TEST(ReloadPlan, NeverMoreThanAFewReloadsInAMinute) {
  struct Case {
    const char* name;
    // When each web process ended, in seconds from the start.
    std::vector<double> ended;
    // How long each reload then waits, in seconds.
    std::vector<double> waits;
  };
  const Case cases[] = {
      {"the first few go at once", {0, 0, 0}, {0, 0, 0}},
      {"the fourth in a minute waits for the first to leave it", {0, 1, 2, 3}, {0, 0, 0, 57}},
      {"a page that ends its process at once keeps waiting a minute a round",
       {0, 0, 0, 0, 0, 0, 0},
       {0, 0, 0, 60, 60, 60, 120}},
      {"spread over minutes, none waits", {0, 30, 59, 61, 95, 130}, {0, 0, 0, 0, 0, 0}},
      {"a full minute after the third, the fourth goes at once", {0, 0, 0, 60}, {0, 0, 0, 0}},
  };
  const auto start = RecoveryClock::now();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shell::ReloadTimes times;
    std::vector<double> waits;
    for (double second : c.ended) {
      auto now =
          start + std::chrono::duration_cast<RecoveryClock::duration>(std::chrono::duration<double>(second));
      waits.push_back(std::chrono::duration<double>(shell::plan_reload(times, now)).count());
    }
    EXPECT_EQ(waits, c.waits);
  }
}

}  // namespace
