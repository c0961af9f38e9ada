// The window shell with local pages of the test's own. The test runs
// itself again as the application ("--app <label>"): a shell built with the
// real start-up record and its grant, but an asset table holding the pages
// below, in a window with the given label. The pages report to the
// stand-in site what they saw.
#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstring>
#include <string_view>

#include "config/app_context.h"
#include "shell/app/builder.h"
#include "shell/app/opener_service.h"
#include "src/lib/setup.h"
#include "tests/support/e2e.h"

namespace {

using e2e::Site;
using nlohmann::json;

// The page is split around @PORT@ so with_port can put the site's port in. It first reports what
// the bootstrap global holds, then calls each key through shell-ipc; a failed fetch is caught into
// an error entry, so Promise.all always settles and the calls report always arrives.
constexpr char INDEX_PAGE[] = R"HTML(<!doctype html>
<html><head><script>
var SITE = "https://localhost:)HTML"
                              "@PORT@"
                              R"HTML(";
function report(data) {
  return fetch(SITE + "/report", {method: "POST", mode: "no-cors", body: JSON.stringify(data)});
}
var b = window.__QUILLORY_DESKTOP__;
report({page: "index", present: typeof b === "object" && b !== null,
        values: b ? [b.platform, b.version, b.appUrl] : null, origin: location.origin});
</script></head><body>
<iframe src="/frame.html"></iframe>
<script>
function call(key, method) {
  return fetch("shell-ipc://localhost/" + encodeURIComponent(key), {method: method || "POST", body: method ? undefined : "{}"})
    .then(function (r) { return r.text().then(function (t) { return {key: key, status: r.status, text: t}; }); })
    .catch(function (e) { return {key: key, error: String(e)}; });
}
Promise.all([
  call("plugin:window|title"), call("plugin:app|version"), call("plugin:app|name"),
  call("plugin:app|identifier"), call("plugin:app|shell_version"), call("plugin:window|inner_size"),
  call("plugin:window|scale_factor"), call("plugin:window|is_maximized"), call("plugin:window|is_visible"),
  call("plugin:menu|new"), call("no_such_command"), call("plugin:app|exit"), call("plugin:opener|open_url"),
  call("plugin:window|title", "GET"),
]).then(function (results) { report({page: "calls", results: results}); });
</script></body></html>
)HTML";

// Loaded by the index page's iframe; it reports only whether the bootstrap global exists in its
// own window.
constexpr char FRAME_PAGE[] = R"HTML(<!doctype html><script>
fetch("https://localhost:)HTML"
                              "@PORT@"
                              R"HTML(/report", {method: "POST", mode: "no-cors",
  body: JSON.stringify({page: "frame", present: "__QUILLORY_DESKTOP__" in window})});
</script>)HTML";

std::string with_port(std::string page) {
  auto at = page.find("@PORT@");
  while (at != std::string::npos) {
    // 6 is the length of "@PORT@"; the search starts over from the beginning, which ends because
    // the port's digits never contain the placeholder.
    page.replace(at, 6, std::to_string(QUILLORY_E2E_PORT));
    at = page.find("@PORT@");
  }
  return page;
}

std::vector<std::uint8_t> brotli(const std::string& text) {
  // The buffer starts at the encoder's worst-case size and is cut down to the size the encoder
  // writes back.
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()));
  std::size_t size = out.size();
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                        reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
  out.resize(size);
  return out;
}

// The application side: never returns.
[[noreturn]] void run_app(const std::string& label) {
  // Static, because the table below keeps only spans over these bytes; the vectors must live for
  // the rest of the process.
  static const auto index = brotli(with_port(INDEX_PAGE));
  static const auto frame = brotli(with_port(FRAME_PAGE));
  quillory::EmbeddedAssetTable assets;
  // Keys are the paths the window asks for: "index.html" from the config and "/frame.html" from
  // the iframe.
  assets.assets.emplace("/index.html", std::span(index));
  assets.assets.emplace("/frame.html", std::span(frame));

  shell::Builder builder;
  builder.add_service(shell::opener_service(shell::LinkInterception::On))
      .trust_certificate("localhost", QUILLORY_E2E_CERT)
      .setup([label](shell::App& app) -> shell::Result<void> {
        shell::WindowConfig config;
        config.label = label;
        config.url = "index.html";
        config.title = "Shell test";
        // These three values are what HasTheBootstrapBeforeItsFirstScriptAndItsFramesDoNot expects
        // in the page's values array, in the same order.
        config.init_script = quillory::page_bootstrap_script("linux", "0.1.2", Site::origin() + "/app");
        // Every address may load, so the navigation rule plays no part in these tests.
        config.on_navigation = [](const shell::url::Url&) { return true; };
        config.inner_size = {800, 600};
        TRY(app.handle().create_window(std::move(config)));
        return shell::success();
      });
  // Anything after run is reached only if it came back, and then only its error is read.
  auto ran = builder.run(quillory::build_app_context(std::move(assets)));
  shell::fatal("the test application did not run", ran.error().description);
}

// A setup step that fails: the shell reports it and aborts.
[[noreturn]] void run_failing_setup() {
  shell::Builder builder;
  // FailingSetupStepIsFatal expects this text inside the shell's setup-failure message on stderr.
  builder.setup([](shell::App&) -> shell::Result<void> { return shell::Error{"no window today"}; });
  auto ran = builder.run(quillory::build_app_context(quillory::embedded_assets()));
  shell::fatal("the test application did not run", ran.error().description);
}

std::string self_path() {
  // The running test binary, started again with --app or --failing-setup to play the application.
  return std::filesystem::read_symlink("/proc/self/exe").string();
}

// Each test gets its own home folder and its own site, whose reports it reads.
class LocalPage : public testing::Test {
 protected:
  // Runs the application in a window with `label` and gives the report from
  // `page` that this run made (earlier runs' reports are passed over).
  json run_and_report(const std::string& label, const std::string& page) {
    auto from_page = [&] {
      std::vector<json> out;
      for (auto& report : site_.reports()) {
        if (report.value("page", "") == page) out.push_back(report);
      }
      return out;
    };
    // Reports already on the site for this page are counted first, so a run only succeeds on a
    // newer one; InAWindowNotLabelledMainIsRefusedEverything makes two runs against one site.
    std::size_t earlier = from_page().size();
    e2e::Process app({self_path(), "--app", label},
                     {{"HOME", home_.path().string()}, {"XDG_DATA_HOME", (home_.path() / "data").string()}},
                     home_.path() / "out.txt", home_.path() / "err.txt");
    std::vector<json> reports;
    // The assignment inside the poll keeps the latest list, so back() is this run's newest report.
    if (!e2e::wait_until([&] { return (reports = from_page()).size() > earlier; })) {
      ADD_FAILURE() << "no report from " << page << ": " << e2e::read_file(home_.path() / "err.txt");
      return json::object();
    }
    return reports.back();
  }

  static std::map<std::string, json> by_key(const json& calls) {
    std::map<std::string, json> out;
    for (const json& result : calls["results"]) {
      std::string key = result["key"];
      // Promise.all keeps the page's order, so the GET call to plugin:window|title, listed after
      // the POST one, becomes "plugin:window|title (second)".
      if (out.contains(key)) key += " (second)";
      out[key] = result;
    }
    return out;
  }

  e2e::TempDir home_;
  Site site_;
};

TEST_F(LocalPage, HasTheBootstrapBeforeItsFirstScriptAndItsFramesDoNot) {
  e2e::Process app({self_path(), "--app", "main"}, {{"HOME", home_.path().string()}},
                   home_.path() / "out.txt", home_.path() / "err.txt");
  auto index = site_.wait_for_report([](const json& r) { return r.value("page", "") == "index"; });
  auto frame = site_.wait_for_report([](const json& r) { return r.value("page", "") == "frame"; });
  ASSERT_TRUE(index && frame) << e2e::read_file(home_.path() / "err.txt");
  EXPECT_EQ((*index)["origin"], "shell://localhost");
  EXPECT_EQ((*index)["present"], true);
  EXPECT_EQ((*index)["values"], json::array({"linux", "0.1.2", Site::origin() + "/app"}));
  EXPECT_EQ((*frame)["present"], false);
}

TEST_F(LocalPage, InTheMainWindowGetsGrantedCommandsAnswered) {
  auto results = by_key(run_and_report("main", "calls"));
  struct Case {
    const char* key;
    int status;
    json body;
  };
  const Case cases[] = {
      {"plugin:window|title", 200, "Shell test"},
      {"plugin:app|version", 200, "0.1.2"},
      {"plugin:app|name", 200, "Quillory"},
      {"plugin:app|identifier", 200, "app.quillory.e2e"},
      {"plugin:app|shell_version", 200, "0.1.2"},
      {"plugin:window|inner_size", 200, json{{"width", 800}, {"height", 600}}},
      {"plugin:window|scale_factor", 200, 1.0},
      {"plugin:window|is_maximized", 200, false},
      {"plugin:window|is_visible", 200, true},
  };
  for (const auto& [key, status, body] : cases) {
    const json& result = results[key];
    EXPECT_EQ(result.value("status", 0), status) << key << ": " << result.dump();
    // Parsed with exceptions off: text that is not JSON becomes a discarded value that equals no
    // expected body, and the case fails instead of throwing.
    EXPECT_EQ(json::parse(result.value("text", "null"), nullptr, false), body)
        << key << ": " << result.dump();
  }
}

TEST_F(LocalPage, InTheMainWindowGetsTheExactRefusalAndNotFoundTexts) {
  auto results = by_key(run_and_report("main", "calls"));
  struct Case {
    const char* key;
    int status;
    const char* text;
  };
  const Case cases[] = {
      // Granted, but no command of the shell answers it.
      {"plugin:menu|new", 404, "Command new not found"},
      // No "plugin:" prefix: skips the grant, and the program has no commands.
      {"no_such_command", 404, "Command no_such_command not found"},
      // Outside every default group, and a service's command.
      {"plugin:app|exit", 403, "Command plugin:app|exit not allowed by ACL"},
      {"plugin:opener|open_url", 403, "Command plugin:opener|open_url not allowed by ACL"},
      // Only POST makes a call.
      {"plugin:window|title (second)", 405, "calls are made with POST"},
  };
  for (const auto& [key, status, text] : cases) {
    const json& result = results[key];
    EXPECT_EQ(result.value("status", 0), status) << key << ": " << result.dump();
    // Texts are compared whole, so any change to the wording of the shell's refusals fails here.
    EXPECT_EQ(result.value("text", ""), text) << key;
  }
}

TEST_F(LocalPage, InAWindowNotLabelledMainIsRefusedEverything) {
  // "Main" differs only in case and "main2" only by a suffix; both must be refused, so the label
  // must match exactly.
  for (const char* label : {"Main", "main2"}) {
    auto results = by_key(run_and_report(label, "calls"));
    for (const char* key : {"plugin:window|title", "plugin:app|version"}) {
      EXPECT_EQ(results[key].value("text", ""), std::string("Command ") + key + " not allowed by ACL")
          << label;
    }
  }
}

TEST(Builder, FailingSetupStepIsFatal) {
  e2e::TempDir home;
  e2e::Process app({self_path(), "--failing-setup"}, {{"HOME", home.path().string()}},
                   home.path() / "out.txt", home.path() / "err.txt");
  auto status = app.wait();
  ASSERT_TRUE(status);
  // The shell aborts on a failed setup step, so the child must end by SIGABRT rather than with an
  // exit status.
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGABRT) << *status;
  EXPECT_NE(e2e::read_file(home.path() / "err.txt")
                .find("Failed to setup app: error encountered during setup hook: no window today\n"),
            std::string::npos)
      << e2e::read_file(home.path() / "err.txt");
}

}  // namespace

int main(int argc, char** argv) {
  // The child modes are chosen before InitGoogleTest, so a run as the application never starts the
  // tests itself.
  if (argc == 3 && std::strcmp(argv[1], "--app") == 0) run_app(argv[2]);
  if (argc == 2 && std::strcmp(argv[1], "--failing-setup") == 0) run_failing_setup();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
