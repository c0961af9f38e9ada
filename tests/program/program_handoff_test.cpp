// What the window hands to the system, and what it saves, driven from real
// pages: hand-offs from the top frame and from frames inside the page, a
// system handler that does not return, frames with inline documents, and
// downloads beside files that are already there. A stub xdg-open first on
// PATH records what is handed to the system.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "tests/support/e2e.h"

namespace {

using e2e::Site;
using nlohmann::json;
using namespace std::string_view_literals;

constexpr char TITLE[] = "Quillory 0.1.2";

struct HandOff {
  std::string_view url;
  // Where the page tries it: "top" (the top frame's location), "link" (a
  // link in the top frame that the page's script clicks), "frame" (an
  // iframe's address), "object", "embed" or "form" (a form aimed at a frame).
  const char* from;
  bool handed;
};

const HandOff HAND_OFFS[] = {
    {"smb://127.0.0.1/share", "frame", false},
    {"vscode://file/etc/passwd", "frame", false},
    {"x-unknown-scheme:--help", "frame", false},
    {"data:text/html,hello", "frame", false},
    {"blob:", "frame", false},  // replaced by a blob URL of the page
    {"davs://127.0.0.1/dav", "frame", false},
    {"smb://127.0.0.1/object", "object", false},
    {"vscode://file/embed", "embed", false},
    {"sftp://127.0.0.1/upload", "form", false},
    {"mailto:frame@example.com", "frame", true},
    {"tel:+15550001", "frame", true},
    {"https://elsewhere.example/framed", "frame", true},
    {"smb://127.0.0.1/top", "top", false},
    {"x-unknown-scheme:--top", "top", false},
    // Addresses with a NUL: the text before it would pass for the site
    // ("site:" is replaced by the site's origin) or for another address.
    {"site:\0.elsewhere.invalid/x"sv, "link", false},
    {"https://a\0b/"sv, "link", false},
    {"mailto:top@example.com", "top", true},
    {"tel:+15550002", "top", true},
    {"https://elsewhere.example/top", "top", true},
};

// The last hand-off of a page: once it has reached the opener, every
// navigation tried before it has been decided.
constexpr char LAST[] = "https://elsewhere.example/last";

std::size_t handed_count() {
  return std::count_if(std::begin(HAND_OFFS), std::end(HAND_OFFS), [](const HandOff& h) { return h.handed; });
}

// The page tries each address in turn; each one that is handed on waits for
// its turn from the test.
std::string hand_off_page() {
  json cases = json::array();
  for (const auto& hand_off : HAND_OFFS) cases.push_back({hand_off.url, hand_off.from, hand_off.handed});
  return R"HTML(<!doctype html><body><iframe name="target"></iframe><script>)HTML" +
         std::string(e2e::HAND_OFF_TURNS_SCRIPT) + R"HTML(
var cases = )HTML" +
         cases.dump() +
         R"HTML(;
var blob = URL.createObjectURL(new Blob(["<p>blob</p>"], {type: "text/html"}));
function attempt(url, from) {
  if (url === "blob:") url = blob;
  if (url.indexOf("site:") === 0) url = location.origin + url.substring(5);
  if (from === "top") { location.href = url; return; }
  if (from === "link") {
    var link = document.createElement("a");
    link.href = url;
    document.body.appendChild(link);
    link.click();
    return;
  }
  if (from === "form") {
    var form = document.createElement("form");
    form.action = url; form.target = "target"; form.method = "get";
    document.body.appendChild(form); form.submit(); return;
  }
  var element = document.createElement(from === "frame" ? "iframe" : from);
  element[from === "object" ? "data" : "src"] = url;
  document.body.appendChild(element);
}
var turn = 0;
function run(i) {
  if (i === cases.length) {
    handOffTurn(turn).then(function () { attempt(")HTML" +
         std::string(LAST) + R"HTML(", "frame"); });
    return;
  }
  var ready = cases[i][2] ? handOffTurn(turn++) : Promise.resolve();
  ready.then(function () {
    attempt(cases[i][0], cases[i][1]);
    setTimeout(function () { run(i + 1); }, 50);
  });
}
run(0);
</script></body>)HTML";
}

TEST(ProgramHandOff, OnlyWebMailAndTelephoneAddressesReachTheSystem) {
  e2e::TempDir home;
  Site site;
  site.page("app.html", hand_off_page());
  e2e::Program program(home.path());
  ASSERT_TRUE(e2e::wait_for_window(TITLE));

  for (std::size_t turn = 0; turn <= handed_count(); ++turn) {
    ASSERT_TRUE(e2e::give_hand_off_turn(site, program, turn))
        << "handed on so far: " << json(program.opened()).dump();
  }
  std::vector<std::string> opened;
  ASSERT_TRUE(e2e::wait_until([&] {
    opened = program.opened();
    return std::find(opened.begin(), opened.end(), LAST) != opened.end();
  })) << "handed on so far: "
      << json(opened).dump();
  for (const auto& hand_off : HAND_OFFS) {
    if (hand_off.url == "blob:") {
      EXPECT_TRUE(std::none_of(opened.begin(), opened.end(), [](const std::string& url) {
        return url.rfind("blob:", 0) == 0;
      })) << "a blob URL was handed on";
      continue;
    }
    bool found = std::find(opened.begin(), opened.end(), hand_off.url) != opened.end();
    EXPECT_EQ(found, hand_off.handed) << json(hand_off.url).dump() << " from " << hand_off.from;
  }
  EXPECT_EQ(opened.size(), 1 + handed_count()) << json(opened).dump();
}

TEST(ProgramHandOff, AHandlerThatKeepsRunningDoesNotHoldTheWindow) {
  e2e::TempDir home;
  Site site;
  // The page hands an address on, then loads a page of the site in a frame,
  // which the window decides only after the first.
  site.page("app.html", R"HTML(<!doctype html><body><script>
var held = document.createElement("iframe");
held.src = "https://elsewhere.example/held";
document.body.appendChild(held);
var after = document.createElement("iframe");
after.src = "/after";
document.body.appendChild(after);
</script></body>)HTML");
  site.page("after.html", R"HTML(<!doctype html><script>
fetch("/report", {method: "POST", body: JSON.stringify({page: "after"})});
</script>)HTML");
  auto release = home.path() / "release";
  e2e::Program program(home.path(), {{"QUILLORY_TEST_OPENER_HOLD", release.string()}});
  ASSERT_TRUE(e2e::wait_for_window(TITLE));

  EXPECT_TRUE(e2e::wait_until([&] { return !program.opened().empty(); }));
  EXPECT_TRUE(site.wait_for_report([](const json& r) { return r.value("page", "") == "after"; }))
      << "the window stopped deciding navigations while the handler ran";
  // The handler is still running: only the test lets it end.
  EXPECT_FALSE(std::filesystem::exists(release));
  EXPECT_EQ(program.opened(), std::vector<std::string>{"https://elsewhere.example/held"});
  e2e::write_file(release, "");
}

TEST(ProgramHandOff, APageHandsOnOneAddressEveryTwoSecondsUnlessAClickAsks) {
  e2e::TempDir home;
  Site site;
  // On load the page makes thirty frames of another host and then sets its
  // location to another address every millisecond for five seconds; the
  // test then clicks a link out of the site.
  site.page("app.html", R"HTML(<!doctype html><html><head><style>
body { margin: 0; }
#out { display: block; height: 300px; background: #ccd; }
iframe { width: 10px; height: 10px; }
</style></head><body>
<a id="out" href="https://elsewhere.example/clicked">out</a>
<script>
for (var i = 0; i < 30; i++) {
  var frame = document.createElement("iframe");
  frame.src = "https://elsewhere.example/frame-" + i;
  document.body.appendChild(frame);
}
var start = Date.now();
var n = 0;
var loop = setInterval(function () {
  if (Date.now() - start > 5000) {
    clearInterval(loop);
    fetch("/report", {method: "POST", body: JSON.stringify({loop: "done", tries: n})});
    return;
  }
  n += 1;
  location.href = "https://elsewhere.example/loop-" + n;
}, 1);
</script></body></html>)HTML");
  auto start = e2e::Clock::now();
  e2e::Program program(home.path());
  auto window = e2e::wait_for_window(TITLE);
  ASSERT_TRUE(window);
  ASSERT_TRUE(site.wait_for_report([](const json& r) { return r.value("loop", "") == "done"; }));

  // The last unasked hand-off is most likely less than two seconds old: the
  // click goes all the same.
  const std::string clicked = "https://elsewhere.example/clicked";
  ASSERT_TRUE(e2e::xdotool({"mousemove", "--window", window->id, "200", "100", "click", "1"}));
  std::vector<std::string> opened;
  ASSERT_TRUE(e2e::wait_until([&] {
    opened = program.opened();
    return std::find(opened.begin(), opened.end(), clicked) != opened.end();
  })) << "the click was not handed on; handed on: "
      << json(opened).dump();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(e2e::Clock::now() - start).count();

  // Within that time the window let through one unasked hand-off every two
  // seconds at most: the first frame's, and a few of the loop's.
  auto unasked =
      std::count_if(opened.begin(), opened.end(), [&](const std::string& url) { return url != clicked; });
  EXPECT_GE(unasked, 1);
  EXPECT_LE(unasked, 1 + seconds / 2) << "in " << seconds << " s: " << json(opened).dump();
  EXPECT_EQ(opened.front(), "https://elsewhere.example/frame-0") << json(opened).dump();
}

TEST(ProgramHandOff, InlineFrameDocumentsLoadAndAreNeverHandedOn) {
  e2e::TempDir home;
  Site site;
  // On its first load the page makes a frame with inline content, one with
  // no address and one with an address that does not parse; once all three
  // have reported, it sends the top frame to about:blank, which takes it
  // back to the page, whose second load reports that.
  site.page("app.html", R"HTML(<!doctype html><body><script>
function report(data) { return fetch("/report", {method: "POST", body: JSON.stringify(data)}); }
if (sessionStorage.getItem("tried")) {
  report({page: "back", href: location.href});
} else {
  sessionStorage.setItem("tried", "1");
  var seen = 0;
  window.framed = function (data) {
    report(data).then(function () {
      seen += 1;
      if (seen === 3) location.href = "about:blank";
    });
  };
  var inline = document.createElement("iframe");
  inline.srcdoc = "<p>inline</p><script>parent.framed({frame: 'srcdoc', href: location.href})<\/script>";
  document.body.appendChild(inline);
  [null, "http://[bad/"].forEach(function (src, index) {
    var frame = document.createElement("iframe");
    if (src) frame.setAttribute("src", src);
    frame.addEventListener("load", function () {
      var script = frame.contentDocument.createElement("script");
      script.textContent = "parent.framed({frame: '" + (src ? "invalid" : "empty") + "', href: location.href})";
      frame.contentDocument.body.appendChild(script);
    });
    document.body.appendChild(frame);
  });
}
</script></body>)HTML");
  e2e::Program program(home.path());
  ASSERT_TRUE(e2e::wait_for_window(TITLE));

  auto back = site.wait_for_report([](const json& r) { return r.value("page", "") == "back"; });
  ASSERT_TRUE(back) << "the top frame did not come back from about:blank";
  EXPECT_EQ((*back)["href"], Site::origin() + "/app");
  std::map<std::string, std::string> frames;
  for (const auto& report : site.reports()) {
    if (report.contains("frame")) frames[report["frame"]] = report["href"];
  }
  EXPECT_EQ(frames, (std::map<std::string, std::string>{
                        {"srcdoc", "about:srcdoc"}, {"empty", "about:blank"}, {"invalid", "about:blank"}}));
  EXPECT_EQ(program.opened(), std::vector<std::string>{});
}

// Serves `body` under /files/<name> with the headers given, as a download.
void attachment(const Site& site, const std::string& name, const std::string& body, const json& sidecar) {
  site.page("files/" + name, body);
  site.page("files/" + name + ".headers", sidecar.dump());
}

json named(const std::string& file_name) {
  return {{"headers", {{"Content-Disposition", "attachment; filename=\"" + file_name + "\""}}}};
}

// Makes "Downloads" the download folder of the program's home; its path.
std::filesystem::path downloads_folder(const e2e::TempDir& home) {
  e2e::write_file(home.path() / "config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n");
  return home.path() / "Downloads";
}

std::set<std::string> names_in(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

TEST(ProgramHandOff, DownloadsNeverReplaceAFileAndFramesDownloadOnlyWhenClicked) {
  e2e::TempDir home;
  Site site;
  auto downloads = downloads_folder(home);
  e2e::write_file(downloads / "manuscript.docx", "my manuscript");
  e2e::write_file(downloads / "report.odt", "my report");
  e2e::write_file(home.path() / ".bashrc", "my shell set-up");

  attachment(site, "manuscript.docx", "the site's manuscript", named("manuscript.docx"));
  attachment(site, "bashrc.bin", "echo hello", named("../../.bashrc"));
  attachment(site, "report.odt", "the frame's report", named("report.odt"));
  attachment(site, "a.desktop", "[Desktop Entry]", named("a.desktop"));
  attachment(site, "clicked.bin", "asked for", named("clicked.bin"));
  attachment(site, "broken.bin", "half of it", {{"cut", true}, {"headers", named("broken.bin")["headers"]}});

  // The top document saves a file by itself; its frame tries two without a
  // click, and offers a link that the test clicks. The test clicks the
  // other links of the top document one at a time, each once the download
  // before it is complete: a link followed while the top document's last
  // download is still a navigation would cancel that download.
  site.page("app.html", R"HTML(<!doctype html><html><head><style>
body { margin: 0; }
#manuscript { display: block; height: 200px; background: #ccd; }
iframe { display: block; width: 100%; height: 200px; border: 0; }
#broken { display: block; height: 200px; background: #cdc; }
</style></head><body>
<a id="manuscript" href="/files/manuscript.docx">manuscript</a>
<iframe src="/frame"></iframe>
<a id="broken" href="/files/broken.bin" download>broken</a>
<a id="bashrc" href="/files/bashrc.bin" download></a>
<script>document.getElementById("bashrc").click();</script>
</body></html>)HTML");
  site.page("frame.html", R"HTML(<!doctype html><html><head><style>
body { margin: 0; }
#clicked { display: block; height: 200px; background: #dcc; }
</style></head><body>
<a id="clicked" href="/files/clicked.bin">clicked</a>
<a id="desktop" href="/files/a.desktop" download="a.desktop"></a>
<iframe src="/files/report.odt"></iframe>
<script>document.getElementById("desktop").click();</script>
</body></html>)HTML");

  e2e::Program program(home.path());
  auto window = e2e::wait_for_window(TITLE);
  ASSERT_TRUE(window);

  // The suggested name loses its folders and its leading dot.
  ASSERT_TRUE(e2e::wait_until([&] { return e2e::read_file(downloads / "bashrc") == "echo hello"; }))
      << json(names_in(downloads)).dump();
  ASSERT_TRUE(site.wait_for_request("/files/report.odt"));

  ASSERT_TRUE(e2e::xdotool({"mousemove", "--window", window->id, "200", "100", "click", "1"}));
  ASSERT_TRUE(e2e::wait_until([&] {
    return e2e::read_file(downloads / "manuscript (1).docx") == "the site's manuscript";
  })) << json(names_in(downloads)).dump();

  // A click inside the frame is a user's request; the frame's download goes
  // ahead.
  ASSERT_TRUE(e2e::xdotool({"mousemove", "--window", window->id, "200", "300", "click", "1"}));
  EXPECT_TRUE(e2e::wait_until([&] { return e2e::read_file(downloads / "clicked.bin") == "asked for"; }))
      << json(names_in(downloads)).dump();

  // A download that is cut short.
  ASSERT_TRUE(e2e::xdotool({"mousemove", "--window", window->id, "200", "500", "click", "1"}));
  ASSERT_TRUE(site.wait_for_request("/files/broken.bin"));

  // Nothing else arrived, nothing was replaced, and the failed download and
  // every temporary file are gone.
  const std::set<std::string> expected{"manuscript.docx", "manuscript (1).docx", "report.odt", "bashrc",
                                       "clicked.bin"};
  std::set<std::string> names;
  EXPECT_TRUE(e2e::wait_until([&] { return (names = names_in(downloads)) == expected; }))
      << json(names).dump();
  EXPECT_EQ(e2e::read_file(downloads / "manuscript.docx"), "my manuscript");
  EXPECT_EQ(e2e::read_file(downloads / "report.odt"), "my report");
  EXPECT_EQ(e2e::read_file(home.path() / ".bashrc"), "my shell set-up");
  EXPECT_TRUE(program.opened().empty()) << json(program.opened()).dump();
}

TEST(ProgramHandOff, ADownloadCutShortIsNotSavedBesideAWholeOne) {
  e2e::TempDir home;
  Site site;
  auto downloads = downloads_folder(home);
  std::string body(196608, 'x');
  // The server declares twice what it sends, then closes TLS properly.
  attachment(site, "cut.bin", body, {{"cut", "clean"}, {"headers", named("cut.bin")["headers"]}});
  attachment(site, "whole.bin", body, named("whole.bin"));
  site.page("app.html", R"HTML(<!doctype html><html><head><style>
body { margin: 0; }
#whole { display: block; height: 300px; background: #ccd; }
</style></head><body>
<a id="whole" href="/files/whole.bin">whole</a>
<script>location.href = "/files/cut.bin";</script>
</body></html>)HTML");
  e2e::Program program(home.path());
  auto window = e2e::wait_for_window(TITLE);
  ASSERT_TRUE(window) << program.stderr_text();
  ASSERT_TRUE(site.wait_for_request("/files/cut.bin"));
  ASSERT_TRUE(e2e::xdotool({"mousemove", "--window", window->id, "200", "100", "click", "1"}));

  // Once the cut download's temporary file is gone as well, only the whole
  // one is there.
  std::set<std::string> names;
  EXPECT_TRUE(e2e::wait_until([&] {
    names = std::filesystem::exists(downloads) ? names_in(downloads) : std::set<std::string>{};
    return names == std::set<std::string>{"whole.bin"};
  })) << json(names).dump();
  EXPECT_EQ(e2e::read_file(downloads / "whole.bin"), body);
}

// The bytes that the page's exports save: every byte value, so that any
// change on the way shows.
std::string every_byte() {
  std::string bytes;
  for (int value = 0; value < 256; ++value) bytes += static_cast<char>(value);
  return bytes;
}

TEST(ProgramHandOff, PageMadeBlobAndDataDownloadsSaveAndTheirDocumentsNeverShow) {
  e2e::TempDir home;
  Site site;
  auto downloads = downloads_folder(home);

  // Four rows that the test clicks, top to bottom: a blob: export, a data:
  // export, a move of the top frame to a blob: page, and a plain link to
  // one. Below them a frame of another origin (a sandboxed one, whose
  // origin is its own) tries a blob: and a data: export without a click.
  // The top document itself tries a data: export without a click, then a
  // blob: export without a click, which saves. A blob: page that shows
  // reports so.
  site.page("app.html", R"HTML(<!doctype html><html><head><style>
body { margin: 0; }
button { display: block; width: 100%; height: 80px; margin: 0; }
iframe { display: block; width: 100%; height: 80px; border: 0; }
</style></head><body>
<button id="blob">blob</button>
<button id="data">data</button>
<button id="show">show</button>
<button id="open">open</button>
<script>
var documentId = Math.random().toString(36).slice(2);
// A beacon, since the navigation that a click starts would cancel a fetch.
function report(data) {
  data.document = documentId;
  navigator.sendBeacon("/report", JSON.stringify(data));
}
var bytes = new Uint8Array(256);
for (var i = 0; i < 256; i++) bytes[i] = i;
var base64 = btoa(String.fromCharCode.apply(null, bytes));
function follow(url, name) {
  var a = document.createElement("a");
  a.href = url;
  if (name) a.download = name;
  document.body.appendChild(a);
  a.click();
}
function blobPage() {
  var page = "<!doctype html><script>fetch('" + location.origin +
      "/report', {method: 'POST', body: JSON.stringify({page: 'blob'})})<\/script>";
  return URL.createObjectURL(new Blob([page], {type: "text/html"}));
}
document.getElementById("blob").onclick = function () {
  follow(URL.createObjectURL(new Blob([bytes], {type: "application/octet-stream"})), "export.bin");
  report({clicked: "blob"});
};
document.getElementById("data").onclick = function () {
  follow("data:application/octet-stream;base64," + base64, "export-data.bin");
  report({clicked: "data"});
};
document.getElementById("show").onclick = function () {
  report({clicked: "show"});
  location.href = blobPage();
};
document.getElementById("open").onclick = function () {
  report({clicked: "open"});
  follow(blobPage());
};
// The frame's script, which runs in the frame's own origin.
function framed() {
  var bytes = new Uint8Array(256);
  for (var i = 0; i < 256; i++) bytes[i] = i;
  function save(url, name) {
    var a = document.createElement("a");
    a.href = url;
    a.download = name;
    document.body.appendChild(a);
    a.click();
  }
  save(URL.createObjectURL(new Blob([bytes])), "frame-blob.bin");
  save("data:application/octet-stream;base64,AAEC", "frame-data.bin");
  parent.postMessage("frame-done", "*");
}
window.addEventListener("message", function (event) {
  if (event.data === "frame-done") report({frame: "done"});
});
var frame = document.createElement("iframe");
frame.sandbox = "allow-scripts allow-downloads";
frame.srcdoc = "<body><script>(" + framed + ")()<\/script>";
document.body.appendChild(frame);
follow("data:application/octet-stream;base64,AAEC", "script-data.bin");
setTimeout(function () {
  follow(URL.createObjectURL(new Blob([bytes])), "script.bin");
}, 0);
</script></body></html>)HTML");

  e2e::Program program(home.path());
  auto window = e2e::wait_for_window(TITLE);
  ASSERT_TRUE(window);
  const std::string bytes = every_byte();
  auto saved = [&](const std::string& name) {
    return e2e::wait_until([&] { return e2e::read_file(downloads / name) == bytes; });
  };

  // The top document's own blob saves without a click.
  ASSERT_TRUE(saved("script.bin")) << program.stderr_text();
  ASSERT_TRUE(site.wait_for_report([](const json& r) { return r.value("frame", "") == "done"; }))
      << program.stderr_text() << json(site.reports()).dump();

  struct Click {
    int y;
    const char* saves;
  };
  const Click clicks[] = {
      {40, "export.bin"},
      {120, "export-data.bin"},
      {200, nullptr},
      {280, nullptr},
      // Once this saves, the page that the two rows before tried to replace
      // still stands, and was there to be clicked.
      {40, "export (1).bin"},
  };
  for (const Click& click : clicks) {
    ASSERT_TRUE(
        e2e::xdotool({"mousemove", "--window", window->id, "200", std::to_string(click.y), "click", "1"}));
    if (click.saves) {
      ASSERT_TRUE(saved(click.saves)) << click.saves << " in " << json(names_in(downloads)).dump();
    } else {
      auto row = click.y == 200 ? "show" : "open";
      ASSERT_TRUE(site.wait_for_report([&](const json& r) { return r.value("clicked", "") == row; }))
          << program.stderr_text() << json(site.reports()).dump();
    }
  }

  // Nothing else was saved or handed on, no blob: page showed, and every
  // report came from the one document.
  std::set<std::string> names;
  EXPECT_TRUE(e2e::wait_until([&] {
    return (names = names_in(downloads)) ==
           std::set<std::string>{"script.bin", "export.bin", "export-data.bin", "export (1).bin"};
  })) << json(names).dump();
  std::set<std::string> documents;
  for (const auto& report : site.reports()) {
    EXPECT_NE(report.value("page", ""), "blob") << "a blob: page replaced the window's page";
    documents.insert(report.value("document", ""));
  }
  EXPECT_EQ(documents.size(), 1U) << json(site.reports()).dump();
  EXPECT_TRUE(program.opened().empty()) << json(program.opened()).dump();
}

}  // namespace
