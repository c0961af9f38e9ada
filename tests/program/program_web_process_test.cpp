// The window when the process that runs its pages ends, as a crash or the
// out-of-memory killer ends it: it asks the site for the page again.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>

#include "tests/support/e2e.h"

namespace {

using nlohmann::json;

constexpr char TITLE[] = "Quillory 0.1.2";
// The engine's process that runs the pages.
constexpr char WEB_PROCESS[] = "WebKitWebProcess";

constexpr char APP_PAGE[] = R"HTML(<!doctype html><script>
fetch("/report", {method: "POST", body: JSON.stringify({page: "app", href: location.href})});
</script>)HTML";

std::size_t app_loads(const e2e::Site& site) {
  auto reports = site.reports();
  return static_cast<std::size_t>(std::count_if(reports.begin(), reports.end(),
                                                [](const json& r) { return r.value("page", "") == "app"; }));
}

TEST(ProgramWebProcess, AnEndedWebProcessGetsThePageLoadedAgain) {
  e2e::TempDir home;
  e2e::Site site;
  site.page("app.html", APP_PAGE);
  e2e::Program program(home.path());
  auto window = e2e::wait_for_window(TITLE);
  ASSERT_TRUE(window) << program.stderr_text();
  ASSERT_TRUE(e2e::wait_until([&] { return app_loads(site) == 1; })) << "the site's page never loaded";

  // Twice, as a user whose page crashes again later sees it.
  for (std::size_t loads = 2; loads <= 3; ++loads) {
    SCOPED_TRACE("web process ended " + std::to_string(loads - 1) + " times");
    auto web_processes = program.process().descendants_named(WEB_PROCESS);
    ASSERT_FALSE(web_processes.empty()) << "no web process below the program";
    for (int pid : web_processes) ::kill(pid, SIGKILL);
    EXPECT_TRUE(e2e::wait_until([&] { return app_loads(site) == loads; }))
        << "the page was loaded " << app_loads(site) << " times";
    EXPECT_EQ(site.reports().back().value("href", ""), e2e::Site::origin() + "/app");
  }
  EXPECT_EQ(e2e::end_with_keys(program, window->id, "ctrl+q"), std::nullopt);
}

}  // namespace
