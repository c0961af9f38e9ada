// Self-update end to end: the end-to-end build of the program runs from a
// bundle laid out by the install step; the stand-in site announces a newer
// release packaged and signed by scripts/make-update. The "new release" is
// a small script, so that the restart can be seen to start it, and with
// which arguments.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/e2e.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char MAIN_TITLE[] = "Quillory 0.1.2";
constexpr char NOTICE_TITLE[] = "Update ready";
constexpr char MANIFEST_PATH[] = "/updates/desktop.json";

// Every file under `folder` with its content, to tell whether anything on
// disk changed.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), folder).string()] = e2e::read_file(entry.path());
    }
  }
  return files;
}

// The notice as the accessibility bus presents it, waiting for it to appear
// there: {"role", "labels", "buttons"}.
nlohmann::json read_notice(int pid) {
  nlohmann::json notice;
  e2e::wait_until([&] {
    auto read = e2e::run({QUILLORY_UPDATE_NOTICE_READER, std::to_string(pid), NOTICE_TITLE});
    notice = nlohmann::json::parse(read.output, nullptr, false);
    return notice.is_object();
  });
  return notice;
}

nlohmann::json expected_notice(const std::string& version) {
  return {{"role", "alert"},
          {"labels",
           {NOTICE_TITLE,
            "Quillory " + version + " is installed. Restart to start using it. Your writing is saved."}},
          {"buttons", {"Later", "Restart now"}}};
}

// Whether the program's update check has run to its end: the update thread
// (a thread without a name of its own) then sleeps until the next check, six
// hours later, and nothing else of the check is left to happen.
bool wait_for_check_end(const e2e::Process& program) {
  return e2e::wait_until([&] { return program.unnamed_threads_asleep() == 1; });
}

int count(const std::vector<std::string>& requests, const std::string& prefix) {
  int n = 0;
  for (const auto& request : requests) n += request.rfind(prefix, 0) == 0 ? 1 : 0;
  return n;
}

class UpdateProgram : public testing::Test {
 protected:
  void SetUp() override {
    site_.page("app.html", "<!doctype html><title>Quillory</title><p>The hosted application.</p>");
    auto installed = e2e::run({"cmake", "--install", QUILLORY_BUILD_DIR, "--component", "quillory_e2e_bundle",
                               "--prefix", bundle_.string()});
    ASSERT_EQ(installed.status, 0) << installed.output;
    ASSERT_TRUE(fs::is_regular_file(bundle_ / "quillory"));
    ASSERT_TRUE(fs::is_regular_file(bundle_ / ".quillory-bundle"));
    installed_ = snapshot(bundle_);
  }

  // Packages a release that can be told apart from the program: its
  // executable writes its arguments to a file and ends. The site announces
  // it as `version`, signed with `secret_key`.
  void publish_release(const std::string& version, const fs::path& secret_key = QUILLORY_E2E_UPDATE_KEY) {
    const fs::path release = work_.path() / "release" / "quillory";
    e2e::write_file(release / "quillory",
                    "#!/bin/sh\n"
                    "out=\"$QUILLORY_TEST_RELEASE_OUT\"\n"
                    "{ echo 'release " +
                        version +
                        "'; printf '[%s]\\n' \"$@\"; } > \"$out.tmp\"\n"
                        "mv \"$out.tmp\" \"$out\"\n");
    fs::permissions(release / "quillory", fs::perms::owner_all);
    e2e::write_file(release / ".quillory-bundle", "app.quillory.e2e\n");
    auto made =
        e2e::run({QUILLORY_MAKE_UPDATE, release.string(), version, secret_key.string(),
                  (site_.root() / "updates").string(), "--url-base", e2e::Site::origin() + "/updates"});
    ASSERT_EQ(made.status, 0) << made.output;
    ASSERT_TRUE(fs::is_regular_file(site_.root() / "updates" / "desktop.json"));
  }

  // Starts the installed program with a home of its own, as e2e::Program
  // does for the build-tree program.
  std::unique_ptr<e2e::Process> start_program(const std::vector<std::string>& args) {
    const fs::path home = work_.path() / "home";
    const char* path = std::getenv("PATH");
    std::vector<std::string> argv{(bundle_ / "quillory").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return std::make_unique<e2e::Process>(argv,
                                          std::map<std::string, std::string>{
                                              {"HOME", home.string()},
                                              {"XDG_DATA_HOME", (home / "data").string()},
                                              {"XDG_CONFIG_HOME", (home / "config").string()},
                                              {"XDG_CACHE_HOME", (home / "cache").string()},
                                              {"PATH", path != nullptr ? path : "/usr/bin:/bin"},
                                              {"QUILLORY_TEST_RELEASE_OUT", release_out().string()},
                                              // The notice's text is read back through the accessibility bus.
                                              {"NO_AT_BRIDGE", "0"},
                                          },
                                          work_.path() / "stdout.txt", work_.path() / "stderr.txt");
  }

  fs::path release_out() const { return work_.path() / "release-started.txt"; }
  fs::path state_file() const { return e2e::Program::state_file(work_.path() / "home"); }
  std::string program_stderr() const { return e2e::read_file(work_.path() / "stderr.txt"); }

  e2e::TempDir work_;
  e2e::Site site_;
  const fs::path bundle_ = work_.path() / "quillory";
  std::map<std::string, std::string> installed_;
};

TEST_F(UpdateProgram, LaterKeepsTheProgramRunningAndAsksTheServerNothingMore) {
  publish_release("0.2.0");
  auto program = start_program({});
  ASSERT_TRUE(e2e::wait_for_window(MAIN_TITLE)) << program_stderr();
  auto notice = e2e::wait_for_window(NOTICE_TITLE);
  ASSERT_TRUE(notice) << program_stderr();

  EXPECT_EQ(read_notice(program->pid()), expected_notice("0.2.0"));

  // The new release is in place before the notice says so.
  EXPECT_EQ(e2e::read_file(bundle_ / "quillory").rfind("#!/bin/sh\n", 0), 0U);
  const auto requests = site_.requests();
  EXPECT_EQ(count(requests, MANIFEST_PATH), 1);
  EXPECT_EQ(count(requests, "/updates/quillory-0.2.0-"), 1);

  // "Later" is the button before the default one.
  ASSERT_TRUE(e2e::xdotool({"windowactivate", "--sync", notice->id, "key", "shift+Tab", "space"}));
  ASSERT_TRUE(e2e::wait_until([] { return !e2e::find_window(NOTICE_TITLE); }));

  // The program goes on; its window still answers the window manager.
  auto main_window = e2e::find_window(MAIN_TITLE);
  ASSERT_TRUE(main_window);
  EXPECT_TRUE(e2e::xdotool({"windowactivate", "--sync", main_window->id}));
  // "Later" leaves the check, which ended with the notice, as it was.
  ASSERT_TRUE(wait_for_check_end(*program));
  EXPECT_TRUE(program->running());
  EXPECT_FALSE(fs::exists(release_out()));
  EXPECT_EQ(count(site_.requests(), "/updates/"), 2);
}

TEST_F(UpdateProgram, RestartNowSavesTheWindowAndStartsTheNewReleaseWithTheSameArguments) {
  publish_release("0.2.0-beta.1+build.7");
  auto program = start_program({"--first", "two words", ""});
  ASSERT_TRUE(e2e::wait_for_window(MAIN_TITLE)) << program_stderr();
  auto notice = e2e::wait_for_window(NOTICE_TITLE);
  ASSERT_TRUE(notice) << program_stderr();
  EXPECT_EQ(read_notice(program->pid()), expected_notice("0.2.0-beta.1+build.7"));
  EXPECT_FALSE(fs::exists(state_file()));

  // Return picks the default button, "Restart now".
  ASSERT_TRUE(e2e::xdotool({"windowactivate", "--sync", notice->id, "key", "Return"}));
  auto status = program->wait();
  ASSERT_TRUE(status) << "the program did not end";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  EXPECT_TRUE(fs::is_regular_file(state_file()));

  ASSERT_TRUE(e2e::wait_until([&] { return fs::exists(release_out()); }));
  EXPECT_EQ(e2e::read_file(release_out()), "release 0.2.0-beta.1+build.7\n[--first]\n[two words]\n[]\n");
}

TEST_F(UpdateProgram, NothingNewerOrNothingTrustworthyChangesNothing) {
  struct Case {
    const char* name;
    // Prepares the site; gives the last request the program makes.
    std::function<std::string()> prepare;
  };
  const Case cases[] = {
      {"the current version",
       [&] {
         publish_release("0.1.2");
         return std::string(MANIFEST_PATH);
       }},
      {"no manifest on the server",
       [&] {
         // The site answers 404.
         return std::string(MANIFEST_PATH);
       }},
      {"signed with another key",
       [&] {
         const fs::path other = work_.path() / "other";
         fs::create_directories(other);
         auto made = e2e::run({"minisign", "-G", "-W", "-p", (other / "key.pub").string(), "-s",
                               (other / "key.sec").string()});
         EXPECT_EQ(made.status, 0);
         publish_release("0.2.0", other / "key.sec");
         return std::string("/updates/quillory-0.2.0-");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(site_.root() / "updates");
    const std::string last_request = c.prepare();
    const auto requests_before = site_.requests().size();

    auto program = start_program({});
    ASSERT_TRUE(e2e::wait_for_window(MAIN_TITLE)) << program_stderr();
    ASSERT_TRUE(e2e::wait_until([&] {
      auto requests = site_.requests();
      std::vector<std::string> since(requests.begin() + static_cast<long>(requests_before), requests.end());
      return count(since, last_request) == 1;
    }));
    ASSERT_TRUE(wait_for_check_end(*program));
    EXPECT_FALSE(e2e::find_window(NOTICE_TITLE));
    EXPECT_TRUE(program->running());
    EXPECT_EQ(snapshot(bundle_), installed_);

    program->signal(SIGTERM);
    program->wait();
  }
}

}  // namespace
