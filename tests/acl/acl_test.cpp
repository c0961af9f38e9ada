/*
 * Tests the access-control layer. It covers glob-style label patterns, the "not found" message,
 * and Authority decisions for a caller given by window, web view and optional remote URL. It also
 * covers resolve following permission references across manifests. The fixture builds one
 * Authority from a small Resolution, and each test walks a table of cases, labelling any failure
 * with its inputs.
 */
#include "shell/acl/acl.h"

#include <gtest/gtest.h>

namespace shell::acl {
namespace {

// Reports a parse failure as a test failure naming the text before taking the value.
Pattern pattern(std::string_view text) {
  auto parsed = Pattern::parse(text);
  EXPECT_FALSE(parsed.is_error()) << text;
  return std::move(parsed).value();
}

TEST(AclPattern, MatchesWholeLabelsLikeTheShell) {
  struct Case {
    const char* pattern;
    const char* label;
    bool matches;
  };
  // Patterns match the whole label. "*" matches any run, including an empty one; "?" matches
  // exactly one character; brackets give a set, with "!" for negation; a backslash makes the next
  // character literal. A "]" first in a set and a "-" at either end are members. Example: "main-*"
  // matches "main-" because the star may be empty, but it does not match "main", which lacks the
  // hyphen.
  const Case cases[] = {
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "main ", false},
      {"main", "mainx", false},
      {"main", "amain", false},
      {"main", "", false},
      {"", "", true},
      {"*", "", true},
      {"*", "any/thing.at:all", true},
      {"main-*", "main-", true},
      {"main-*", "main-2", true},
      {"main-*", "main", false},
      {"*-*-end", "a-b-c-end", true},
      {"*-*-end", "a-end", false},
      {"a*b*c", "abbbc", true},
      {"a*b*c", "acb", false},
      {"?", "a", true},
      {"?", "", false},
      {"?", "ab", false},
      {"win?", "win1", true},
      {"[abc]x", "bx", true},
      {"[abc]x", "dx", false},
      {"[a-c]", "b", true},
      {"[a-c]", "B", false},
      {"[!a-c]", "d", true},
      {"[!a-c]", "a", false},
      {"[]]", "]", true},
      {"[!]]", "]", false},
      {"[!]]", "a", true},
      {"[a-]", "-", true},
      {"[-a]", "-", true},
      {"[*]", "*", true},
      {"[*]", "a", false},
      {"\\*", "*", true},
      {"\\*", "a", false},
      {"a\\?", "a?", true},
      {"a\\?", "ab", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pattern(c.pattern).matches(c.label), c.matches)
        << "pattern \"" << c.pattern << "\" label \"" << c.label << "\"";
  }
}

TEST(AclPattern, RefusesMalformedPatterns) {
  // Each text leaves a set unclosed or ends in a lone backslash. "[]" counts as unclosed because
  // its "]" is taken as a member.
  for (const char* text : {"[abc", "[", "[]", "[!]", "main\\", "a[b"}) {
    EXPECT_TRUE(Pattern::parse(text).is_error()) << text;
  }
}

TEST(AclCommandNotFound, NamesTheCommand) {
  struct Case {
    const char* key;
    const char* text;
  };
  // Only a "plugin:" key is shortened: to the part after "|", or after the prefix when there is no
  // "|". Other keys, even "window|title", appear whole.
  const Case cases[] = {
      {"plugin:window|title", "Command title not found"},
      {"plugin:deep-link|get_current", "Command get_current not found"},
      {"greet", "Command greet not found"},
      {"window|title", "Command window|title not found"},
      {"plugin:window", "Command window not found"},
      {"", "Command  not found"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(command_not_found(c.key), c.text) << c.key;
  }
}

// A small grant that uses what the program's own does not: a denial, a remote
// origin, web-view patterns and wildcards.
class AuthorityTest : public ::testing::Test {
 protected:
  // A grant for the local origin with the given window and web-view patterns; the last field is
  // left empty.
  static CommandGrant local(std::vector<Pattern> windows, std::vector<Pattern> webviews = {}) {
    return CommandGrant{LocalOrigin{}, std::move(windows), std::move(webviews), std::nullopt};
  }

  // Grants "title" to window main only, and "close" to windows "editor-*" or web view "panel".
  // "version" goes only to remote pages under quillory.app in window main. "emit" goes to any
  // window, with "locked" denied.
  Authority authority = [] {
    Resolution resolution;
    resolution.allowed["plugin:window|title"] = {local({pattern("main")})};
    resolution.allowed["plugin:window|close"] = {local({pattern("editor-*")}, {pattern("panel")})};
    resolution.allowed["plugin:app|version"] = {
        CommandGrant{RemoteOrigin{pattern("https://quillory.app/*")}, {pattern("main")}, {}, std::nullopt}};
    resolution.allowed["plugin:event|emit"] = {local({pattern("*")})};
    resolution.denied["plugin:event|emit"] = {local({pattern("locked")})};
    return Authority({}, std::move(resolution));
  }();
};

TEST_F(AuthorityTest, Decisions) {
  struct Case {
    const char* key;
    Caller caller;
    bool granted;
  };
  // Each Caller is window label, web view label and optional remote URL. The outcomes show the
  // following. A local grant matches on window or web view (close from other/panel). A local grant
  // refuses remote callers, and the remote grant refuses local ones. A denial beats the "*" allow.
  // A plugin key absent from allowed is refused. "greet" with no entry passes for local callers
  // only.
  const Case cases[] = {
      {"plugin:window|title", {"main", "main", std::nullopt}, true},
      {"plugin:window|title", {"main", "main", "https://quillory.app/app"}, false},
      {"plugin:window|close", {"editor-1", "x", std::nullopt}, true},
      {"plugin:window|close", {"other", "panel", std::nullopt}, true},
      {"plugin:window|close", {"other", "panel2", std::nullopt}, false},
      {"plugin:app|version", {"main", "main", "https://quillory.app/app"}, true},
      {"plugin:app|version", {"main", "main", "https://evil.example/app"}, false},
      {"plugin:app|version", {"main", "main", std::nullopt}, false},
      {"plugin:app|version", {"other", "main", "https://quillory.app/app"}, false},
      {"plugin:event|emit", {"anything", "x", std::nullopt}, true},
      {"plugin:event|emit", {"locked", "x", std::nullopt}, false},
      {"plugin:event|listen", {"main", "main", std::nullopt}, false},
      {"greet", {"main", "main", std::nullopt}, true},
      {"greet", {"main", "main", "https://quillory.app/app"}, false},
  };
  for (const auto& c : cases) {
    auto result = authority.check(c.key, c.caller);
    const std::string who = std::string(c.key) + " from " + c.caller.window_label + "/" +
                            c.caller.webview_label + " " + c.caller.remote_url.value_or("(local)");
    // Every refusal carries the same message shape, with the full key.
    EXPECT_EQ(!result.is_error(), c.granted) << who;
    if (result.is_error()) {
      EXPECT_EQ(result.error().description, std::string("Command ") + c.key + " not allowed by ACL") << who;
    }
  }
}

// Once has_app_commands is set, a command without the plugin prefix needs a grant: "greet" passes
// only in main, and the ungranted "wave" is refused.
TEST_F(AuthorityTest, DeclaredAppCommandsFaceTheGrant) {
  Resolution resolution;
  resolution.has_app_commands = true;
  resolution.allowed["greet"] = {local({pattern("main")})};
  const Authority with_app_commands({}, std::move(resolution));
  EXPECT_FALSE(with_app_commands.check("greet", {"main", "main", std::nullopt}).is_error());
  EXPECT_TRUE(with_app_commands.check("greet", {"other", "other", std::nullopt}).is_error());
  EXPECT_TRUE(with_app_commands.check("wave", {"main", "main", std::nullopt}).is_error());
}

TEST(AclResolve, FollowsReferencesAndReportsBrokenOnes) {
  ManifestTable manifests;
  PermissionRule allow_a;
  allow_a.identifier = "allow-a";
  allow_a.allow_commands = {"a"};
  PermissionRule deny_b;
  deny_b.identifier = "deny-b";
  deny_b.deny_commands = {"b"};
  manifests["x"].permissions = {{"allow-a", allow_a}, {"deny-b", deny_b}};
  // Bare names in a group refer to the same manifest, while "x:default" crosses into manifest x.
  manifests["x"].default_group = PermissionGroup{"default", "", {"deny-b", "allow-a"}};
  manifests["x:y"].permissions = {{"allow-a", allow_a}};
  manifests["x:y"].default_group = PermissionGroup{"default", "", {"allow-a", "x:default"}};
  manifests["loop"].default_group = PermissionGroup{"default", "", {"loop:default"}};
  manifests["bad"].default_group = PermissionGroup{"default", "", {"allow-missing"}};

  // Trace: the default group of "x:y" gives allow-a as (x:y, a), then x's default gives deny-b as
  // (x, b) and allow-a as (x, a). The allowed list keeps that order.
  auto nested = resolve(manifests, "x:y:default");
  ASSERT_FALSE(nested.is_error()) << nested.error().description;
  EXPECT_EQ(nested.value().allowed, (std::vector<ResolvedCommand>{{"x:y", "a"}, {"x", "a"}}));
  EXPECT_EQ(nested.value().denied, (std::vector<ResolvedCommand>{{"x", "b"}}));

  // A single rule reference yields only that rule's lists, so deny-b allows nothing.
  auto rule = resolve(manifests, "x:deny-b");
  ASSERT_FALSE(rule.is_error());
  EXPECT_TRUE(rule.value().allowed.empty());

  // In order: a group that refers to itself, a missing rule, an unknown manifest, an unknown rule
  // name, and a reference with no manifest part.
  for (const char* broken : {"loop:default", "bad:default", "nowhere:default", "x:nothing", "default"}) {
    EXPECT_TRUE(resolve(manifests, broken).is_error()) << broken;
  }
}

}  // namespace
}  // namespace shell::acl
