// The navigation rule driven from real pages: frames, a followed link,
// script navigations and a click on a link that asks for a new window.
// A stub xdg-open first on PATH records what is handed to the system.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "tests/support/e2e.h"

namespace {

using e2e::Site;
using nlohmann::json;

constexpr char TITLE[] = "Quillory 0.1.2";

// Loads each address in a frame of its own, follows a link and tries a
// script navigation in the top frame (those that leave the site one at a
// time, in the turns the test gives), and then waits for a real click on a
// "_blank" link; once the click and the call it makes have been reported, it
// moves on to a page on the site with a port, a path, a query and a
// fragment.
std::string app_page(const std::string& port) {
  return R"HTML(<!doctype html>
<html><head><style>
#blank { position: fixed; left: 0; top: 0; width: 100%; height: 200px; display: block; background: #ccd; }
iframe { width: 40px; height: 40px; }
</style></head><body>
<a id="blank" href="https://elsewhere.example/new-window" target="_blank">new window</a>
<a id="plain" href="https://elsewhere.example/followed">followed</a>
<script>)HTML" +
         std::string(e2e::HAND_OFF_TURNS_SCRIPT) + R"HTML(
function report(data) { return fetch("/report", {method: "POST", body: JSON.stringify(data)}); }
// Frames that stay in the window, or are refused and handed to nothing.
var frames = [
  "data:text/html,hello",
  "https://LOCALHOST:)HTML" +
         port + R"HTML(/upper-case",
  "https://user:secret@localhost:)HTML" +
         port + R"HTML(/with-credentials",
  "https://www.localhost:)HTML" +
         port + R"HTML(/www-alias",
  "https://shell.localhost:)HTML" +
         port + R"HTML(/local-over-https",
  "http://shell.localhost:)HTML" +
         port + R"HTML(/local-over-http",
  "shell://elsewhere/index.html",
];
// Frames that leave, each handed on in its turn.
var leaving = [
  "https://example.invalid/x",
  "http://localhost:)HTML" +
         port + R"HTML(/plain-http",
  "https://sub.localhost:)HTML" +
         port + R"HTML(/sub",
  "https://localhost.:)HTML" +
         port + R"HTML(/trailing-dot",
  "mailto:someone@example.com",
];
var clickReported = null;
var realFetch = window.fetch;
// Watches the calls that the page's own scripts make, the opener's link
// interception among them. The interception's listener runs before the
// page's own, so the click's report is on its way when the call answers.
window.fetch = function (resource, init) {
  var promise = realFetch.apply(this, arguments);
  if (String(resource).indexOf("shell-ipc:") === 0) {
    promise.then(function (r) { return r.clone().text().then(function (t) {
      return report({page: "call", url: String(resource), status: r.status, text: t});
    }); }).then(function () { return clickReported; }).then(function () {
      location.href = "/done?q=1#fragment";
    });
  }
  return promise;
};
function load(address) {
  var frame = document.createElement("iframe");
  // Every local path answers with the start page, whose forward would be
  // one more navigation; scripts stay off in that frame.
  if (address.indexOf("shell:") === 0) frame.setAttribute("sandbox", "");
  frame.src = address;
  document.body.appendChild(frame);
}
frames.forEach(load);
var turns = leaving.map(function (address) { return function () { load(address); }; });
turns.push(function () { document.getElementById("plain").click(); });
turns.push(function () { location.assign("tel:+15551234"); });
(function next(turn) {
  if (turn < turns.length) handOffTurn(turn).then(function () { turns[turn](); next(turn + 1); });
})(0);
// A script's request for a new window opens nothing, on the site or off it.
var popups = [window.open("/popup"), window.open("https://elsewhere.example/popup")];
report({page: "app", popups: popups.map(function (p) { return p === null; })});
// The click comes once the test has seen the refused navigations handed
// on, so this page still being here then shows that none of them left it.
window.addEventListener("click", function (event) {
  if (event.target.id !== "blank") return;
  clickReported = report({page: "blank-click", prevented: event.defaultPrevented,
                          still_here: location.pathname === "/app"});
});
</script></body></html>
)HTML";
}

constexpr char DONE_PAGE[] = R"HTML(<!doctype html><script>
fetch("/report", {method: "POST", body: JSON.stringify({page: "done", href: location.href})});
</script>)HTML";

TEST(ProgramNavigation, KeepsTheSiteAndHandsEverythingElseToTheSystem) {
  e2e::TempDir home;
  Site site;
  std::string port = std::to_string(QUILLORY_E2E_PORT);
  site.page("app.html", app_page(port));
  site.page("done.html", DONE_PAGE);
  e2e::Program program(home.path());
  auto window = e2e::wait_for_window(TITLE);
  ASSERT_TRUE(window) << program.stderr_text();

  auto app = site.wait_for_report([](const json& r) { return r.value("page", "") == "app"; });
  ASSERT_TRUE(app) << "the hosted page never made its navigations";
  EXPECT_EQ((*app)["popups"], json::array({true, true})) << "window.open gave the page a window";

  const std::string site_origin = Site::origin();
  const std::set<std::string> handed_on{
      "https://example.invalid/x",
      "http://localhost:" + port + "/plain-http",
      "https://sub.localhost:" + port + "/sub",
      "https://localhost.:" + port + "/trailing-dot",
      "mailto:someone@example.com",
      "https://elsewhere.example/followed",
      "tel:+15551234",
  };
  for (std::size_t turn = 0; turn < handed_on.size(); ++turn) {
    ASSERT_TRUE(e2e::give_hand_off_turn(site, program, turn)) << json(program.opened()).dump();
  }
  std::vector<std::string> opened;
  EXPECT_TRUE(e2e::wait_until([&] {
    opened = program.opened();
    return std::all_of(handed_on.begin(), handed_on.end(), [&](const std::string& url) {
      return std::find(opened.begin(), opened.end(), url) != opened.end();
    });
  })) << "handed on so far: "
      << json(opened).dump();

  // The site under any spelling of its host stays in the window and reaches
  // the site.
  EXPECT_TRUE(site.wait_for_request("/upper-case"));
  EXPECT_TRUE(site.wait_for_request("/with-credentials"));

  // A real click on a link that asks for a new window: the opener's page
  // script cancels it and calls the opener, which no page may call.
  ASSERT_TRUE(e2e::xdotool({"mousemove", "--window", window->id, "200", "100", "click", "1"}));
  auto click = site.wait_for_report([](const json& r) { return r.value("page", "") == "blank-click"; });
  ASSERT_TRUE(click) << "the click did not reach the page";
  EXPECT_EQ((*click)["prevented"], true);
  EXPECT_EQ((*click)["still_here"], true) << "a refused navigation left the page";
  auto call = site.wait_for_report([](const json& r) { return r.value("page", "") == "call"; });
  ASSERT_TRUE(call) << "the link interception made no call";
  EXPECT_EQ((*call)["status"], 403);
  EXPECT_EQ((*call)["text"], "Command plugin:opener|open_url not allowed by ACL");

  // The page then moves on within the site; port, path, query and fragment
  // do not matter.
  auto done = site.wait_for_report([](const json& r) { return r.value("page", "") == "done"; });
  ASSERT_TRUE(done);
  EXPECT_EQ((*done)["href"], site_origin + "/done?q=1#fragment");

  // Exactly the refused addresses were handed on, and nothing for the
  // data: frame (a scheme the system is never asked to open), the "_blank" link, the www alias or the shell's
  // local origin under any of its schemes and hosts; a new window never appeared.
  opened = program.opened();
  std::set<std::string> unexpected;
  for (const auto& url : opened) {
    if (!handed_on.contains(url)) unexpected.insert(url);
  }
  EXPECT_TRUE(unexpected.empty()) << json(unexpected).dump();
  auto requests = site.requests();
  EXPECT_EQ(std::count(requests.begin(), requests.end(), "/popup"), 0) << "window.open loaded its page";
  auto windows = e2e::run({"xdotool", "search", "--onlyvisible", "--name", "Quillory"});
  EXPECT_EQ(std::count(windows.output.begin(), windows.output.end(), '\n'), 1) << windows.output;
}

}  // namespace

namespace {

TEST(ProgramNavigation, ResponseTheWindowCannotShowIsDownloaded) {
  e2e::TempDir home;
  e2e::Site site;
  site.page("app.html", R"HTML(<!doctype html><p>app</p><script>
    window.addEventListener("load", function () { location.href = "/export/book.bin"; });
  </script>)HTML");
  site.page("export/book.bin", std::string("\x00\x01 a book", 8));
  e2e::Program program(home.path());
  ASSERT_TRUE(e2e::wait_for_window("Quillory 0.1.2")) << program.stderr_text();
  ASSERT_TRUE(site.wait_for_request("/export/book.bin"));
  std::filesystem::path saved;
  EXPECT_TRUE(e2e::wait_until([&] {
    for (const auto& folder : {home.path() / "Downloads", home.path()}) {
      if (std::filesystem::exists(folder / "book.bin")) {
        saved = folder / "book.bin";
        return true;
      }
    }
    return false;
  }));
  if (!saved.empty()) {
    EXPECT_TRUE(e2e::wait_until([&] { return e2e::read_file(saved) == std::string("\x00\x01 a book", 8); }));
  }
  EXPECT_TRUE(program.opened().empty());
}

}  // namespace
