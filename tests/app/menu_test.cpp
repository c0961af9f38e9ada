// The application menu in the real window: closing a menu of the bar leaves
// the page as it was under it. The window tests run on Xvfb with openbox, a
// plain X11 session without a compositing manager, where a menu that closes
// leaves the page area to be painted again by the program itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/e2e.h"

namespace {

constexpr char TITLE[] = "Quillory 0.1.2";

// Stripes of colour and text, so that a rectangle left unpainted anywhere
// under the menus shows; nothing on it moves or blinks. The page fits the
// window and cannot scroll: an overlay scrollbar would show when the page
// loads and fade out a moment later, and a capture taken before the fade would
// differ from one taken after it.
constexpr char APP_PAGE[] = R"HTML(<!doctype html>
<html style="overflow:hidden"><body style="margin:0">
<div style="height:100vh;background:repeating-linear-gradient(45deg,#c03030 0 20px,#3060c0 20px 40px)">
<p style="font:24px sans-serif;color:white;padding:40px">Nothing here may turn grey.</p></div>
<script>
requestAnimationFrame(() => requestAnimationFrame(() =>
  fetch("/report", {method: "POST", body: JSON.stringify({page: "ready"})})));
</script></body></html>
)HTML";

class MenuRepaint : public testing::Test {
 protected:
  void SetUp() override {
    site_.page("app.html", APP_PAGE);
    program_ = std::make_unique<e2e::Program>(home_.path());
    auto window = e2e::wait_for_ready_page(site_, TITLE);
    ASSERT_TRUE(window) << program_->stderr_text();
    window_ = *window;
    ASSERT_TRUE(e2e::xdotool({"windowactivate", "--sync", window_.id}));
    // The page area as it settles: two captures in a row that agree.
    ASSERT_TRUE(e2e::wait_until([&] { return same(page_shot("first.png"), page_shot("second.png")); }));
    std::filesystem::rename(shots_.path() / "second.png", shots_.path() / "before.png");
  }

  // Captures the page below the menu bar, where the menus open, and gives the
  // file's path.
  std::filesystem::path page_shot(const std::string& name) const {
    constexpr int MENU_BAR = 40;
    auto file = shots_.path() / name;
    std::string crop = std::to_string(window_.width) + "x" + std::to_string(window_.height - MENU_BAR) + "+" +
                       std::to_string(window_.x) + "+" + std::to_string(window_.y + MENU_BAR);
    e2e::run({"import", "-window", "root", "-crop", crop, "+repage", file.string()});
    return file;
  }

  // True when the two images have no differing pixel.
  static bool same(const std::filesystem::path& a, const std::filesystem::path& b) {
    return e2e::run({"compare", "-metric", "AE", a.string(), b.string(), "null:"}).status == 0;
  }

  // The windows of the program that are shown: the main window and any open
  // menu.
  static long shown() {
    auto found = e2e::run({"xdotool", "search", "--onlyvisible", "--class", "quillory"}).output;
    return std::count(found.begin(), found.end(), '\n');
  }

  e2e::TempDir home_;
  e2e::TempDir shots_;
  e2e::Site site_;
  std::unique_ptr<e2e::Program> program_;
  e2e::WindowInfo window_;
};

TEST_F(MenuRepaint, ClosingAMenuLeavesThePageAsItWas) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;
  };
  // F10 opens the first menu, which has no mnemonic; Right moves from one
  // open menu to the next, so that one menu closes while another opens.
  const Case cases[] = {
      {"Quillory", {"F10"}},
      {"File", {"alt+f"}},
      {"Edit", {"alt+e"}},
      {"View", {"alt+v"}},
      {"Window", {"alt+w"}},
      {"File, then Edit", {"alt+f", "Right"}},
      {"Edit, then View", {"alt+e", "Right"}},
  };
  const long idle = shown();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(e2e::xdotool({"key", c.keys.front()}));
    ASSERT_TRUE(e2e::wait_until([&] { return shown() > idle; })) << "the menu did not open";
    for (std::size_t i = 1; i < c.keys.size(); ++i) ASSERT_TRUE(e2e::xdotool({"key", c.keys[i]}));
    ASSERT_TRUE(e2e::xdotool({"key", "Escape"}));
    ASSERT_TRUE(e2e::wait_until([&] { return shown() == idle; })) << "the menu did not close";
    EXPECT_TRUE(e2e::wait_until([&] { return same(shots_.path() / "before.png", page_shot("after.png")); }))
        << "the page area was not painted again where the menu was";
  }
}

}  // namespace
