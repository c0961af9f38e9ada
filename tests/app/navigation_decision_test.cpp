// The window's decision on a navigation, on the text the engine reports:
// what is refused before the window's rule is asked, what loads without
// asking, and what the rule decides.
#include "shell/app/navigation_decision.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace std::string_view_literals;

enum class Rule { Allows, Refuses, Throws, Missing };

struct Case {
  std::string_view uri;
  Rule rule;
  bool allowed;
  // The serialization the rule was asked about; nothing when it must not
  // have been asked.
  std::optional<std::string> asked;
};

TEST(NavigationDecision, RefusesWhatDoesNotParseAndAsksTheRuleAboutTheRest) {
  const std::vector<Case> cases = {
      // Text that our parser refuses never reaches the rule, whatever it
      // would say: the engine might read it as another address.
      {"http://[::1", Rule::Allows, false, std::nullopt},
      {"https://exa mple.com/", Rule::Allows, false, std::nullopt},
      {"https://quillory.app:99999/", Rule::Allows, false, std::nullopt},
      {"no scheme at all", Rule::Allows, false, std::nullopt},
      {"", Rule::Allows, false, std::nullopt},
      // Nor does text with a NUL, wherever it stands: a part of it would
      // be judged instead of the whole.
      {"https://quillory.app/\0x"sv, Rule::Allows, false, std::nullopt},
      {"https://quillory.app\0.elsewhere.invalid/x"sv, Rule::Allows, false, std::nullopt},
      {"https://a\0b/"sv, Rule::Refuses, false, std::nullopt},
      // A frame's own inline documents load without asking.
      {"about:blank", Rule::Refuses, true, std::nullopt},
      {"about:srcdoc", Rule::Refuses, true, std::nullopt},
      {"ABOUT:blank#top", Rule::Refuses, true, std::nullopt},
      // Everything else is the rule's to decide, on the parsed address.
      {"about:config", Rule::Refuses, false, "about:config"},
      {"about:blank/x", Rule::Allows, true, "about:blank/x"},
      {"HTTPS://Quillory.APP/app", Rule::Allows, true, "https://quillory.app/app"},
      {"https://elsewhere.example/", Rule::Refuses, false, "https://elsewhere.example/"},
      // A rule that throws refuses; a window without a rule lets it load.
      {"https://quillory.app/app", Rule::Throws, false, "https://quillory.app/app"},
      {"https://elsewhere.example/", Rule::Missing, true, std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<std::string> asked;
    std::function<bool(const shell::url::Url&)> rule;
    if (c.rule != Rule::Missing) {
      rule = [&asked, kind = c.rule](const shell::url::Url& url) {
        asked = url.href();
        if (kind == Rule::Throws) throw std::runtime_error("rule failed");
        return kind == Rule::Allows;
      };
    }
    // A NUL would end the failure message; show it as \0.
    std::string shown(c.uri);
    for (std::size_t at = shown.find('\0'); at != std::string::npos; at = shown.find('\0', at)) {
      shown.replace(at, 1, "\\0");
    }
    EXPECT_EQ(shell::allows_navigation(c.uri, rule), c.allowed) << shown;
    EXPECT_EQ(asked, c.asked) << shown;
  }
}

struct PageMadeCase {
  std::string_view target;
  std::string_view top_document;
  bool gesture;
  bool allowed;
};

TEST(NavigationDecision, LetsPageMadeDownloadsThroughOnAClickOrFromTheTopDocumentsOwnBlobs) {
  const std::vector<PageMadeCase> cases = {
      // A click asks for any blob: or data: download of a page of the window.
      {"data:text/plain,hello", "https://quillory.app/app", true, true},
      {"blob:null/5e5a0c3e-0000-4000-8000-000000000000", "https://quillory.app/app", true, true},
      {"blob:https://elsewhere.example/5e5a0c3e", "https://quillory.app/app", true, true},
      // Without one, only a blob that the top document's origin made.
      {"blob:https://quillory.app/5e5a0c3e", "https://quillory.app/app", false, true},
      {"blob:https://quillory.app/5e5a0c3e", "https://quillory.app/other#part", false, true},
      {"blob:shell://localhost/5e5a0c3e", "shell://localhost/index.html", false, true},
      {"data:text/plain,hello", "https://quillory.app/app", false, false},
      {"blob:null/5e5a0c3e", "https://quillory.app/app", false, false},
      {"blob:https://elsewhere.example/5e5a0c3e", "https://quillory.app/app", false, false},
      {"blob:http://quillory.app/5e5a0c3e", "https://quillory.app/app", false, false},
      {"blob:https://quillory.app:8443/5e5a0c3e", "https://quillory.app/app", false, false},
      {"blob:https://www.quillory.app/5e5a0c3e", "https://quillory.app/app", false, false},
      {"blob:shell://elsewhere/5e5a0c3e", "shell://localhost/index.html", false, false},
      // A top frame on its blank document saves nothing, click or not.
      {"data:text/plain,hello", "about:blank", true, false},
      {"blob:null/5e5a0c3e", "about:blank", false, false},
      {"blob:https://quillory.app/5e5a0c3e", "", true, false},
      // Only blob: and data: addresses are page-made.
      {"https://quillory.app/file.txt", "https://quillory.app/app", true, false},
  };
  for (const PageMadeCase& c : cases) {
    auto target = shell::url::parse(c.target);
    ASSERT_TRUE(target) << c.target;
    EXPECT_EQ(shell::allows_page_made_download(*target, c.top_document, c.gesture), c.allowed)
        << c.target << " on " << c.top_document << (c.gesture ? " with a click" : " without a click");
  }
}

}  // namespace
