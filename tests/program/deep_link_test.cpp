#include "src/lib/deep_link.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/app_context.h"
#include "config/settings.h"
#include "tests/support/fake_runtime.h"

namespace quillory {
namespace {

using testing::FakeRuntime;

std::string login(const std::string& verifier) {
  return std::string(settings::SITE_ORIGIN) + "/login?neon_auth_session_verifier=" + verifier;
}

// What a sign-in that reaches the window asks of it, in order.
std::vector<std::string> signs_in_with(const std::string& verifier) {
  return {"navigate main " + login(verifier), "unminimize main", "focus main"};
}

std::vector<shell::url::Url> parse_all(const std::vector<std::string>& texts) {
  std::vector<shell::url::Url> urls;
  for (const auto& text : texts) {
    auto parsed = shell::url::parse(text);
    EXPECT_TRUE(parsed.has_value()) << "does not parse: " << text;
    if (parsed) {
      urls.push_back(std::move(*parsed));
    }
  }
  return urls;
}

class DeepLinkTest : public ::testing::Test {
 protected:
  std::vector<std::string> handle(const std::vector<std::string>& links) {
    handle_deep_link_urls(shell::ShellHandle(runtime_), parse_all(links));
    return runtime_->calls();
  }

  std::shared_ptr<FakeRuntime> runtime_ = [] {
    auto runtime = std::make_shared<FakeRuntime>();
    runtime->windows.insert(MAIN_WINDOW_LABEL);
    return runtime;
  }();
};

TEST_F(DeepLinkTest, OneLink) {
  const std::string v200(200, 'a');
  const std::string v201(201, 'a');
  const struct {
    std::string link;
    // The verifier the login URL carries, or empty when the link is skipped.
    std::string verifier;
  } cases[] = {
      {"quillory://auth?verifier=abc", "abc"},
      {"QUILLORY://auth?verifier=abc", "abc"},
      {"QuIlLoRy://auth?verifier=abc", "abc"},
      {"quillory://AUTH?verifier=abc", ""},
      {"quillory://Auth?verifier=abc", ""},
      {"quillory://auth.?verifier=abc", ""},
      {"quillory://login?verifier=abc", ""},
      {"quillory:auth?verifier=abc", ""},
      {"quillory:///auth?verifier=abc", ""},
      {"https://auth?verifier=abc", ""},
      {"quilloryx://auth?verifier=abc", ""},
      {"quillory://auth?verifier=" + v200, v200},
      {"quillory://auth?verifier=" + v201, ""},
      {"quillory://auth?verifier=", ""},
      {"quillory://auth?verifier", ""},
      {"quillory://auth", ""},
      {"quillory://auth?", ""},
      {"quillory://auth?other=abc", ""},
      {"quillory://auth?verifierx=abc", ""},
      {"quillory://auth?Verifier=abc", ""},
      {"quillory://auth?verifier=a+b", ""},
      {"quillory://auth?verifier=a%20b", ""},
      {"quillory://auth?verifier=a%2Db", "a-b"},
      {"quillory://auth?verifier=a%2db", "a-b"},
      {"quillory://auth?verifier=a%5Fb", "a_b"},
      {"quillory://auth?verifier=A-Za-z0-9_", "A-Za-z0-9_"},
      {"quillory://auth?%76erifier=abc", "abc"},
      {"quillory://auth?verifi%65r=abc", "abc"},
      {"quillory://auth?verifier=abc&verifier=def", "abc"},
      {"quillory://auth?verifier=&verifier=def", ""},
      {"quillory://auth?verifier=a.b&verifier=def", ""},
      {"quillory://auth?verifier=a%2Bb&verifier=def", ""},
      {"quillory://auth?x=1&verifier=abc&y=2", "abc"},
      {"quillory://auth?verifier=abc=def", ""},
      {"quillory://auth?verifier=ab%C3%A9", ""},
      {"quillory://auth?verifier=abé", ""},
      {"quillory://auth?verifier=ab%FF", ""},
      {"quillory://auth?verifier=%00abc", ""},
      {"quillory://auth?verifier=ab/c", ""},
      {"quillory://auth?verifier=ab%26c", ""},
      {"quillory://auth?verifier=abc#frag", "abc"},
      {"quillory://auth/some/path?verifier=abc", "abc"},
      {"quillory://auth:8443?verifier=abc", "abc"},
      {"quillory://user:pass@auth?verifier=abc", "abc"},
      {"quillory://auth?verifier=abc#verifier=def", "abc"},
      {"quillory://auth#?verifier=abc", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    runtime_ = std::make_shared<FakeRuntime>();
    runtime_->windows.insert(MAIN_WINDOW_LABEL);
    const auto calls = handle({c.link});
    if (c.verifier.empty()) {
      EXPECT_TRUE(calls.empty()) << "first call: " << calls.front();
    } else {
      EXPECT_EQ(calls, signs_in_with(c.verifier));
    }
  }
}

TEST_F(DeepLinkTest, BatchesAreHandledInOrderAndNoLinkStopsTheRest) {
  const struct {
    const char* name;
    std::vector<std::string> links;
    std::vector<std::string> verifiers;
  } cases[] = {
      {"first and third valid",
       {"quillory://auth?verifier=first", "quillory://auth?verifier=bad!", "quillory://auth?verifier=third"},
       {"first", "third"}},
      {"only the last valid",
       {"quillory://AUTH?verifier=a", "https://quillory.app/", "quillory://auth?verifier=last"},
       {"last"}},
      {"all valid",
       {"quillory://auth?verifier=a", "quillory://auth?verifier=b", "quillory://auth?verifier=c"},
       {"a", "b", "c"}},
      {"none valid", {"quillory://auth", "quillory://auth?verifier=", "mailto:a@b.c"}, {}},
      {"empty batch", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    runtime_ = std::make_shared<FakeRuntime>();
    runtime_->windows.insert(MAIN_WINDOW_LABEL);
    std::vector<std::string> expected;
    for (const auto& verifier : c.verifiers) {
      const auto calls = signs_in_with(verifier);
      expected.insert(expected.end(), calls.begin(), calls.end());
    }
    EXPECT_EQ(handle(c.links), expected);
  }
}

TEST_F(DeepLinkTest, NothingHappensWithoutTheMainWindow) {
  runtime_->windows = {"other"};
  EXPECT_TRUE(handle({"quillory://auth?verifier=abc"}).empty());
}

TEST_F(DeepLinkTest, FailedWindowOperationsDoNotStopTheSteps) {
  runtime_->fail_with = "the window is gone";
  EXPECT_EQ(handle({"quillory://auth?verifier=abc", "quillory://auth?verifier=def"}),
            (std::vector<std::string>{"navigate main " + login("abc"), "unminimize main", "focus main",
                                      "navigate main " + login("def"), "unminimize main", "focus main"}));
}

TEST_F(DeepLinkTest, FromAnotherThreadTheOperationsWaitForTheMainThread) {
  std::thread([&] {
    handle_deep_link_urls(shell::ShellHandle(runtime_), parse_all({"quillory://auth?verifier=abc"}));
  }).join();
  EXPECT_TRUE(runtime_->calls().empty());
  runtime_->run_posted();
  EXPECT_EQ(runtime_->calls(), signs_in_with("abc"));
}

}  // namespace
}  // namespace quillory
