// What the site stores in the window, kept from one run to the next: cookies
// with an expiry and local storage, in folders only the user may open.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>

#include "tests/support/e2e.h"

namespace {

using nlohmann::json;

constexpr char TITLE[] = "Quillory 0.1.2";

// Reports what the page finds from earlier runs, then leaves a cookie for
// this run that lasts a day, a session cookie, and an item in local storage.
constexpr char APP_PAGE[] = R"HTML(<!doctype html><script>
var found = {page: "app", cookies: document.cookie, stored: localStorage.getItem("kept")};
var run = document.cookie.split("visit").length;
document.cookie = "visit" + run + "=1; max-age=86400; Secure; SameSite=Lax";
document.cookie = "session" + run + "=1; Secure; SameSite=Lax";
localStorage.setItem("kept", "run " + run);
found.now = document.cookie;
fetch("/report", {method: "POST", body: JSON.stringify(found)});
</script>)HTML";

class ProgramWebsiteData : public testing::Test {
 protected:
  ProgramWebsiteData() { site_.page("app.html", APP_PAGE); }

  std::filesystem::path data_folder() const {
    return home_.path() / "data" / "app.quillory.e2e" / "website-data";
  }

  // Waits for the window and the report of the page's `run`th load.
  std::optional<json> wait_for_visit(std::size_t run) {
    auto window = e2e::wait_for_window(TITLE);
    if (!window) return std::nullopt;
    window_id_ = window->id;
    if (!e2e::wait_until([&] { return app_reports().size() >= run; })) return std::nullopt;
    return app_reports()[run - 1];
  }

  std::vector<json> app_reports() const {
    auto all = site_.reports();
    std::erase_if(all, [](const json& r) { return r.value("page", "") != "app"; });
    return all;
  }

  static unsigned mode(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
  }

  e2e::TempDir home_;
  e2e::Site site_;
  std::string window_id_;
};

TEST_F(ProgramWebsiteData, CookiesWithAnExpiryOutliveQuitAndSignals) {
  {
    e2e::Program program(home_.path());
    auto found = wait_for_visit(1);
    ASSERT_TRUE(found) << program.stderr_text();
    EXPECT_EQ((*found)["cookies"], "");
    EXPECT_EQ((*found)["now"], "visit1=1; session1=1");
    EXPECT_EQ(e2e::end_with_keys(program, window_id_, "ctrl+q"), std::nullopt);
  }
  EXPECT_EQ(mode(data_folder()), 0700u);
  EXPECT_EQ(mode(data_folder() / "cookies.sqlite"), 0600u);
  EXPECT_EQ(mode(home_.path() / "cache" / "app.quillory.e2e"), 0700u);

  {
    e2e::Program program(home_.path());
    auto found = wait_for_visit(2);
    ASSERT_TRUE(found) << program.stderr_text();
    EXPECT_EQ((*found)["cookies"], "visit1=1") << "the session cookie outlived its run";
    EXPECT_EQ((*found)["stored"], "run 1");
    program.process().signal(SIGTERM);
    auto status = program.process().wait();
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  }

  e2e::Program program(home_.path());
  auto found = wait_for_visit(3);
  ASSERT_TRUE(found) << program.stderr_text();
  EXPECT_EQ((*found)["cookies"], "visit1=1; visit2=1");
  EXPECT_EQ((*found)["stored"], "run 2");
  EXPECT_EQ(mode(data_folder() / "cookies.sqlite"), 0600u);
}

TEST_F(ProgramWebsiteData, DataLeftInTheEnginesDefaultFolderIsTakenOver) {
  {
    e2e::Program program(home_.path());
    ASSERT_TRUE(wait_for_visit(1)) << program.stderr_text();
    EXPECT_EQ(e2e::end_with_keys(program, window_id_, "ctrl+q"), std::nullopt);
  }
  // Earlier versions let the engine choose: a folder named after the
  // executable, with the same layout inside and no cookie file.
  const auto earlier = home_.path() / "data" / std::filesystem::path(QUILLORY_E2E_PROGRAM).filename();
  std::filesystem::rename(data_folder(), earlier);
  std::filesystem::remove(earlier / "cookies.sqlite");
  std::filesystem::permissions(earlier, std::filesystem::perms(0755));

  e2e::Program program(home_.path());
  auto found = wait_for_visit(2);
  ASSERT_TRUE(found) << program.stderr_text();
  EXPECT_EQ((*found)["stored"], "run 1") << "local storage was left behind";
  EXPECT_FALSE(std::filesystem::exists(earlier));
  EXPECT_EQ(mode(data_folder()), 0700u);
}

}  // namespace
