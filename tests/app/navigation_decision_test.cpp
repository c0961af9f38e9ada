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

enum class Rule { Allows, Refuses, Throws, Missing };

struct Case {
  const char* uri;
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
    EXPECT_EQ(shell::allows_navigation(c.uri, rule), c.allowed) << c.uri;
    EXPECT_EQ(asked, c.asked) << c.uri;
  }
}

}  // namespace
