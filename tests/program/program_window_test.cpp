// The program end to end: its window on the start page, forwarded to the
// stand-in site, with the page bootstrap object and the call transport.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/e2e.h"

namespace {

using e2e::Site;
using nlohmann::json;

// The title that finds the main window for every test in this suite.
constexpr char TITLE[] = "Quillory 0.1.2";

// The first script of the hosted page records what it finds before any other
// script runs; a frame inside it does the same; then the page calls a shell
// command that the hosted site holds no grant for.
constexpr char APP_PAGE[] = R"HTML(<!doctype html>
<html><head><script>
function report(data) { return fetch("/report", {method: "POST", body: JSON.stringify(data)}); }
(function () {
  var b = window.__QUILLORY_DESKTOP__;
  var seen = {page: "app", present: typeof b === "object" && b !== null, history: history.length};
  if (seen.present) {
    seen.keys = Object.keys(b);
    seen.values = [b.platform, b.version, b.appUrl];
    seen.frozen = Object.isFrozen(b);
    try { b.platform = "changed"; b.extra = 1; } catch (e) {}
    seen.after_assignment = [b.platform, "extra" in b];
    window.__QUILLORY_DESKTOP__ = "replaced";
    seen.replaceable = window.__QUILLORY_DESKTOP__ === "replaced";
  }
  report(seen);
})();
</script></head><body>
<p>hosted page</p>
<iframe src="/frame"></iframe>
<script>
function call(key) {
  return fetch("shell-ipc://localhost/" + encodeURIComponent(key), {method: "POST", body: "{}"})
    .then(function (r) { return r.text().then(function (t) { return {key: key, status: r.status, text: t}; }); })
    .catch(function (e) { return {key: key, error: String(e)}; });
}
Promise.all([call("plugin:window|title"), call("plugin:opener|open_url"), call("version")])
  .then(function (results) { report({page: "calls", results: results}); });
</script>
</body></html>
)HTML";

// Loaded through the iframe in APP_PAGE; it reports only whether the bootstrap global exists in
// its own window.
constexpr char FRAME_PAGE[] = R"HTML(<!doctype html>
<html><head><script>
fetch("/report", {method: "POST", body: JSON.stringify({page: "frame",
  present: "__QUILLORY_DESKTOP__" in window})});
</script></head><body>frame</body></html>
)HTML";

// All tests share one program run started once for the suite: the home folder, site, program and
// window are static, so each test reads reports and window info from that same start, and the test
// that resizes the window is placed last.
class ProgramWindow : public testing::Test {
 protected:
  // Pages are registered before Program starts so the start page's forward finds them; window_
  // stays empty if no window appears, and each test that needs it asserts on it.
  static void SetUpTestSuite() {
    home_ = new e2e::TempDir();
    site_ = new Site();
    site_->page("app.html", APP_PAGE);
    site_->page("frame.html", FRAME_PAGE);
    program_ = new e2e::Program(home_->path());
    window_ = e2e::wait_for_window(TITLE);
  }
  // The program is deleted first, so it ends before the site it loads from and the home folder it
  // writes into go away.
  static void TearDownTestSuite() {
    delete program_;
    delete site_;
    delete home_;
  }

  // Waits for the first report whose page field matches; a missing report is a non-fatal failure
  // and yields an empty object, so later checks fail on absent keys instead of stopping the test.
  static json report_of(const std::string& page) {
    auto found = site_->wait_for_report([&](const json& r) { return r.value("page", "") == page; });
    if (!found) ADD_FAILURE() << "no report from the " << page << " page";
    return found.value_or(json::object());
  }

  static e2e::TempDir* home_;
  static Site* site_;
  static e2e::Program* program_;
  static std::optional<e2e::WindowInfo> window_;
};

e2e::TempDir* ProgramWindow::home_ = nullptr;
Site* ProgramWindow::site_ = nullptr;
e2e::Program* ProgramWindow::program_ = nullptr;
// Starts empty; filled once by SetUpTestSuite.
std::optional<e2e::WindowInfo> ProgramWindow::window_;

TEST_F(ProgramWindow, OpensTitledAtTheFirstRunSize) {
  ASSERT_TRUE(window_) << "no window titled \"" << TITLE << "\"\n" << program_->stderr_text();
  // With no saved state in the fresh home, the window opens at the first-run size.
  EXPECT_EQ(window_->width, 1280);
  EXPECT_EQ(window_->height, 840);
}

TEST_F(ProgramWindow, CarriesTheDefaultWindowIcon) {
  ASSERT_TRUE(window_);
  auto icon = e2e::run({"xprop", "-id", window_->id, "_NET_WM_ICON"}).output;
  // xprop lists each icon size the property holds; the check only needs a 32 by 32 entry.
  EXPECT_NE(icon.find("Icon (32 x 32)"), std::string::npos) << icon.substr(0, 200);
}

TEST_F(ProgramWindow, StartPageForwardsToTheAppWithoutAHistoryEntry) {
  EXPECT_TRUE(site_->wait_for_request("/app"));
  json app = report_of("app");
  // The start page replaced itself: the hosted page is the only entry.
  EXPECT_EQ(app["history"], 1);
}

TEST_F(ProgramWindow, HostedPageHasTheBootstrapBeforeItsFirstScript) {
  json app = report_of("app");
  ASSERT_EQ(app["present"], true) << app.dump();
  // json arrays compare element by element, so the bootstrap must define platform, version and
  // appUrl in exactly that order.
  EXPECT_EQ(app["keys"], json::array({"platform", "version", "appUrl"}));
  EXPECT_EQ(app["values"], json::array({"linux", "0.1.2", Site::origin() + "/app"}));
}

TEST_F(ProgramWindow, BootstrapIsFrozenButTheGlobalMayBeReplaced) {
  json app = report_of("app");
  EXPECT_EQ(app["frozen"], true);
  // The assignments inside the try must not change the frozen object: platform stays "linux" and
  // no extra key appears, while the window property itself still takes a new value.
  EXPECT_EQ(app["after_assignment"], json::array({"linux", false}));
  EXPECT_EQ(app["replaceable"], true);
}

TEST_F(ProgramWindow, FrameInsideAPageHasNoBootstrap) {
  json frame = report_of("frame");
  EXPECT_EQ(frame["present"], false);
}

TEST_F(ProgramWindow, HostedSiteIsRefusedEveryCommand) {
  json calls = report_of("calls");
  ASSERT_TRUE(calls["results"].is_array()) << calls.dump();
  // Every call must come back 403 with the ACL message naming its key; a call that threw has no
  // status and fails against the default 0.
  for (const json& result : calls["results"]) {
    std::string key = result["key"];
    EXPECT_EQ(result.value("status", 0), 403) << result.dump();
    EXPECT_EQ(result.value("text", ""), "Command " + key + " not allowed by ACL") << result.dump();
  }
}

TEST_F(ProgramWindow, ApplicationMenuOpensTheAboutPanel) {
  ASSERT_TRUE(window_);
  ASSERT_TRUE(e2e::xdotool({"windowactivate", "--sync", window_->id}));
  auto visible_windows = [] {
    auto found = e2e::run({"xdotool", "search", "--onlyvisible", "--class", "quillory"}).output;
    // One output line per visible window of the class, so an open menu pop-up shows as a rise in
    // the count.
    return std::count(found.begin(), found.end(), '\n');
  };
  auto before = visible_windows();
  // The first menu of the bar; its pop-up is one more visible window.
  ASSERT_TRUE(e2e::xdotool({"mousemove", "--window", window_->id, "25", "10", "click", "1"}));
  ASSERT_TRUE(e2e::wait_until([&] { return visible_windows() > before; }));
  // Its first item.
  ASSERT_TRUE(e2e::xdotool({"mousemove", "--window", window_->id, "40", "35", "click", "1"}));
  auto about = e2e::wait_for_window("About Quillory");
  ASSERT_TRUE(about);
  ASSERT_TRUE(e2e::xdotool({"windowactivate", "--sync", about->id, "key", "Escape"}));
  // Escape was sent to the activated About window; the panel must then disappear from the window
  // search.
  EXPECT_TRUE(e2e::wait_until([] { return !e2e::find_window("About Quillory"); }));
}

// Last: it changes the window.
TEST_F(ProgramWindow, CannotBeMadeSmallerThanTheMinimum) {
  ASSERT_TRUE(window_);
  // Asks for 300 by 200, below the minimum; the wait ends on the first width other than 1280, and
  // both sides must then have stopped at 720 by 520.
  ASSERT_TRUE(e2e::xdotool({"windowsize", window_->id, "300", "200"}));
  std::optional<e2e::WindowInfo> now;
  EXPECT_TRUE(e2e::wait_until([&] {
    now = e2e::find_window(TITLE);
    return now && now->width != 1280;
  }));
  ASSERT_TRUE(now);
  EXPECT_EQ(now->width, 720);
  EXPECT_EQ(now->height, 520);
}

}  // namespace
