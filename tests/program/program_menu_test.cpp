// The application menu end to end: the View and Window items and their
// accelerators change the real window as the window manager sees it, and
// the Edit items reach the page.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>

#include "tests/support/e2e.h"

namespace {

using nlohmann::json;

constexpr char TITLE[] = "Quillory 0.1.2";

// A text field with focus; every change of its selection is reported.
constexpr char APP_PAGE[] = R"HTML(<!doctype html>
<html><body>
<textarea id="text" autofocus>hello menu</textarea>
<script>
var field = document.getElementById("text");
field.focus();
field.setSelectionRange(0, 0);
document.addEventListener("selectionchange", function () {
  fetch("/report", {method: "POST", body: JSON.stringify({page: "selection",
    start: field.selectionStart, end: field.selectionEnd})});
});
fetch("/report", {method: "POST", body: JSON.stringify({page: "ready"})});
</script></body></html>
)HTML";

class ProgramMenu : public testing::Test {
 protected:
  void SetUp() override {
    site_.page("app.html", APP_PAGE);
    program_ = std::make_unique<e2e::Program>(home_.path());
    auto window = e2e::wait_for_ready_page(site_, TITLE);
    ASSERT_TRUE(window) << program_->stderr_text();
    id_ = window->id;
  }

  // The window manager's view of the window: its _NET_WM_STATE atoms.
  std::string wm_state() const { return e2e::run({"xprop", "-id", id_, "_NET_WM_STATE"}).output; }

  bool becomes(const std::string& atom, bool present) const {
    return e2e::wait_until([&] { return (wm_state().find(atom) != std::string::npos) == present; });
  }

  // Gives the window the focus and types `keys` into it.
  bool press(const std::string& keys) const {
    return e2e::xdotool({"windowactivate", "--sync", id_, "key", keys});
  }

  // Opens a menu of the bar with its Alt mnemonic and, once its pop-up is
  // on screen, picks an item by its own mnemonic, as a keyboard user does.
  bool choose(const std::string& menu, const std::string& item) const {
    auto shown = [] {
      auto found = e2e::run({"xdotool", "search", "--onlyvisible", "--class", "quillory"}).output;
      return std::count(found.begin(), found.end(), '\n');
    };
    auto before = shown();
    return press("alt+" + menu) && e2e::wait_until([&] { return shown() > before; }) &&
           e2e::xdotool({"key", item});
  }

  e2e::TempDir home_;
  e2e::Site site_;
  std::unique_ptr<e2e::Program> program_;
  std::string id_;
};

TEST_F(ProgramMenu, FullScreenFromTheViewMenuAndWithF11) {
  const std::string fullscreen = "_NET_WM_STATE_FULLSCREEN";
  ASSERT_TRUE(becomes(fullscreen, false)) << wm_state();

  ASSERT_TRUE(press("F11"));
  EXPECT_TRUE(becomes(fullscreen, true)) << "F11: " << wm_state();
  auto full = e2e::find_window(TITLE);
  ASSERT_TRUE(full);
  EXPECT_EQ(std::tuple(full->x, full->y, full->width, full->height), std::tuple(0, 0, 1920, 1080));
  ASSERT_TRUE(press("F11"));
  EXPECT_TRUE(becomes(fullscreen, false)) << "F11 again: " << wm_state();

  ASSERT_TRUE(choose("v", "f"));
  EXPECT_TRUE(becomes(fullscreen, true)) << "View > Full Screen: " << wm_state();
  ASSERT_TRUE(choose("v", "f"));
  EXPECT_TRUE(becomes(fullscreen, false)) << "View > Full Screen again: " << wm_state();
}

TEST_F(ProgramMenu, MaximizeFromTheWindowMenuTogglesIt) {
  const std::string maximized = "_NET_WM_STATE_MAXIMIZED_VERT";
  ASSERT_TRUE(becomes(maximized, false)) << wm_state();
  ASSERT_TRUE(choose("w", "m"));
  EXPECT_TRUE(becomes(maximized, true)) << "Window > Maximize: " << wm_state();
  ASSERT_TRUE(choose("w", "m"));
  EXPECT_TRUE(becomes(maximized, false)) << "Window > Maximize again: " << wm_state();
}

TEST_F(ProgramMenu, MinimizeFromTheWindowMenuAndWithControlM) {
  const std::string hidden = "_NET_WM_STATE_HIDDEN";
  const std::pair<const char*, std::function<bool()>> ways[] = {
      {"Window > Minimize", [&] { return choose("w", "n"); }},
      {"Control+M", [&] { return press("ctrl+m"); }},
  };
  for (const auto& [name, minimize] : ways) {
    ASSERT_TRUE(becomes(hidden, false)) << name << ": " << wm_state();
    ASSERT_TRUE(minimize()) << name;
    EXPECT_TRUE(becomes(hidden, true)) << name << ": " << wm_state();
    // Bring it back for the next way.
    ASSERT_TRUE(e2e::xdotool({"windowactivate", id_}));
  }
}

TEST_F(ProgramMenu, SelectAllFromTheEditMenuReachesThePage) {
  ASSERT_TRUE(choose("e", "a"));
  auto selected = site_.wait_for_report([](const json& r) {
    return r.value("page", "") == "selection" && r.value("start", -1) == 0 && r.value("end", -1) == 10;
  });
  EXPECT_TRUE(selected) << "Edit > Select All did not select the field's text";
}

TEST_F(ProgramMenu, CloseWindowFromTheWindowMenuEndsTheProgram) {
  ASSERT_TRUE(choose("w", "c"));
  auto status = program_->process().wait();
  ASSERT_TRUE(status) << "the program did not end";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

}  // namespace
