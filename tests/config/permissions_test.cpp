#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/app_context.h"

namespace quillory {
namespace {

using shell::acl::Caller;
using shell::acl::ManifestTable;
using shell::acl::PermissionManifest;
using shell::acl::ScopeItem;

std::string dashed(std::string_view command) {
  std::string out(command);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

std::vector<std::string> commands_of(const shell::acl::ResolvedPermissions& resolved) {
  std::vector<std::string> out;
  for (const auto& command : resolved.allowed) {
    out.push_back(command.command);
  }
  return out;
}

class PermissionsTest : public ::testing::Test {
 protected:
  const AppContext context = build_app_context(embedded_assets());
  const ManifestTable& manifests = context.authority.manifests();
  const shell::acl::Resolution& grant = context.authority.resolution();

  shell::acl::ResolvedPermissions resolved(std::string_view reference) const {
    auto result = shell::acl::resolve(manifests, reference);
    EXPECT_FALSE(result.is_error()) << reference << ": " << result.error().description;
    return result.is_error() ? shell::acl::ResolvedPermissions{} : std::move(result).value();
  }
};

TEST_F(PermissionsTest, ManifestTableNamesAndCounts) {
  struct Expected {
    std::string name;
    std::size_t entries;
    std::size_t default_members;
  };
  // In the table's iteration order.
  const Expected expected[] = {
      {"core", 0, 9},          {"core:app", 32, 8},      {"core:event", 8, 4},     {"core:image", 10, 5},
      {"core:menu", 44, 22},   {"core:path", 16, 8},     {"core:resources", 2, 1}, {"core:tray", 24, 12},
      {"core:webview", 36, 4}, {"core:window", 158, 28}, {"deep-link", 8, 1},      {"dialog", 10, 3},
      {"opener", 7, 3},        {"updater", 8, 4},        {"window-state", 6, 3},
  };
  ASSERT_EQ(manifests.size(), std::size(expected));
  std::size_t total = 0;
  auto it = manifests.begin();
  for (const auto& e : expected) {
    EXPECT_EQ(it->first, e.name);
    EXPECT_EQ(it->second.permissions.size(), e.entries) << e.name;
    ASSERT_TRUE(it->second.default_group) << e.name;
    EXPECT_EQ(it->second.default_group->identifier, "default") << e.name;
    EXPECT_EQ(it->second.default_group->members.size(), e.default_members) << e.name;
    EXPECT_TRUE(it->second.groups.empty()) << e.name;
    EXPECT_FALSE(it->second.scope_schema) << e.name;
    total += it->second.permissions.size();
    ++it;
  }
  EXPECT_EQ(total, 369u);
  EXPECT_FALSE(manifests.contains("single-instance"));
}

TEST_F(PermissionsTest, EntriesFollowTheNamingRuleSaveFiveExceptions) {
  std::set<std::string> exceptions;
  for (const auto& [name, manifest] : manifests) {
    bool seen_deny = false;
    for (const auto& [identifier, rule] : manifest.permissions) {
      const std::string where = name + " " + identifier;
      EXPECT_EQ(identifier, rule.identifier) << where;
      EXPECT_FALSE(rule.description) << where;
      EXPECT_FALSE(rule.deny_scope) << where;
      EXPECT_FALSE(rule.target_platforms) << where;
      EXPECT_FALSE(rule.revision) << where;
      EXPECT_NE(identifier, "default") << where;
      const bool is_allow = identifier.starts_with("allow-");
      ASSERT_TRUE(is_allow || identifier.starts_with("deny-")) << where;
      // Every allowing entry sorts before every denying one.
      EXPECT_FALSE(is_allow && seen_deny) << where;
      seen_deny = seen_deny || !is_allow;

      const auto& named = is_allow ? rule.allow_commands : rule.deny_commands;
      const auto& other = is_allow ? rule.deny_commands : rule.allow_commands;
      const bool follows = named.size() == 1 && other.empty() && !rule.allow_scope &&
                           identifier == (is_allow ? "allow-" : "deny-") + dashed(named[0]);
      if (!follows) {
        exceptions.insert(where);
      }
    }
  }
  EXPECT_EQ(exceptions, (std::set<std::string>{"dialog allow-ask", "dialog allow-confirm", "dialog deny-ask",
                                               "dialog deny-confirm", "opener allow-default-urls"}));

  // What the exceptions hold instead.
  const auto& dialog = manifests.at("dialog").permissions;
  for (const char* id : {"allow-ask", "allow-confirm"}) {
    EXPECT_EQ(dialog.at(id).allow_commands, std::vector<std::string>{"message"}) << id;
    EXPECT_TRUE(dialog.at(id).deny_commands.empty()) << id;
  }
  for (const char* id : {"deny-ask", "deny-confirm"}) {
    EXPECT_EQ(dialog.at(id).deny_commands, std::vector<std::string>{"message"}) << id;
    EXPECT_TRUE(dialog.at(id).allow_commands.empty()) << id;
  }
  const auto& default_urls = manifests.at("opener").permissions.at("allow-default-urls");
  EXPECT_TRUE(default_urls.allow_commands.empty());
  EXPECT_TRUE(default_urls.deny_commands.empty());
  EXPECT_EQ(manifests.at("opener").permissions.begin()->first, "allow-default-urls");
  EXPECT_FALSE(manifests.at("opener").permissions.contains("allow-open"));
}

TEST_F(PermissionsTest, GroupsListMembersInGivenOrder) {
  const auto& core = manifests.at("core");
  EXPECT_TRUE(core.permissions.empty());
  EXPECT_EQ(core.default_group->description, "");
  EXPECT_EQ(core.default_group->members,
            (std::vector<std::string>{"core:path:default", "core:event:default", "core:window:default",
                                      "core:webview:default", "core:app:default", "core:image:default",
                                      "core:resources:default", "core:menu:default", "core:tray:default"}));
  const auto& app_members = manifests.at("core:app").default_group->members;
  EXPECT_EQ(std::vector<std::string>(app_members.begin(), app_members.begin() + 2),
            (std::vector<std::string>{"allow-version", "allow-name"}));

  // Every member below "core" is an allowing entry of its own manifest.
  for (const auto& [name, manifest] : manifests) {
    EXPECT_EQ(manifest.default_group->description, "") << name;
    if (name == "core") {
      continue;
    }
    for (const auto& member : manifest.default_group->members) {
      EXPECT_TRUE(member.starts_with("allow-")) << name << " " << member;
      EXPECT_TRUE(manifest.permissions.contains(member)) << name << " " << member;
    }
  }
}

TEST_F(PermissionsTest, ResolvingDefaultGroups) {
  struct Case {
    std::string reference;
    std::vector<std::string> commands;
  };
  const Case cases[] = {
      {"deep-link:default", {"get_current"}},
      {"dialog:default", {"message", "save", "open"}},
      {"opener:default", {"open_url", "reveal_item_in_dir"}},
      {"updater:default", {"check", "download", "install", "download_and_install"}},
      {"core:resources:default", {"close"}},
      {"core:webview:default",
       {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
      {"core:event:default", {"listen", "unlisten", "emit", "emit_to"}},
  };
  for (const auto& c : cases) {
    const auto result = resolved(c.reference);
    EXPECT_EQ(commands_of(result), c.commands) << c.reference;
    EXPECT_TRUE(result.denied.empty()) << c.reference;
  }

  // The opener's group adds the default URL scopes, in order.
  std::vector<std::string> urls;
  for (const auto& item : resolved("opener:default").allow_scope) {
    const auto& map = std::get<ScopeItem::Map>(item.value);
    ASSERT_EQ(map.size(), 1u);
    urls.push_back(std::get<std::string>(map.at("url").value));
  }
  EXPECT_EQ(urls, (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));

  // Groups that give every command of their family.
  for (const char* family : {"core:path", "core:tray", "core:menu", "updater", "window-state"}) {
    std::set<std::string> all;
    for (const auto& [id, rule] : manifests.at(family).permissions) {
      all.insert(rule.allow_commands.begin(), rule.allow_commands.end());
    }
    const auto commands = commands_of(resolved(std::string(family) + ":default"));
    EXPECT_EQ(std::set<std::string>(commands.begin(), commands.end()), all) << family;
  }

  // The window family's group reads, and changes nothing.
  const auto window = commands_of(resolved("core:window:default"));
  EXPECT_EQ(window.size(), 28u);
  for (const auto& command : window) {
    EXPECT_FALSE(command.starts_with("set_")) << command;
  }

  // A reference is split at its last colon: "core:app:default" is the
  // default group of "core:app", every command of which comes from there.
  for (const auto& command : resolved("core:app:default").allowed) {
    EXPECT_EQ(command.manifest, "core:app") << command.command;
  }
}

// Resolves "core:default" here by walking the tables directly, and checks
// that the grant the program carries is exactly that.
TEST_F(PermissionsTest, GrantIsTheResolutionOfTheCoreDefaultGroup) {
  std::set<std::string> expected;
  for (const auto& reference : manifests.at("core").default_group->members) {
    const std::string family_manifest = reference.substr(0, reference.rfind(':'));
    const auto& family = manifests.at(family_manifest);
    for (const auto& member : family.default_group->members) {
      for (const auto& command : family.permissions.at(member).allow_commands) {
        expected.insert("plugin:" + family_manifest.substr(5) + "|" + command);
      }
    }
  }
  std::set<std::string> keys;
  for (const auto& [key, grants] : grant.allowed) {
    keys.insert(key);
  }
  EXPECT_EQ(keys, expected);
}

TEST_F(PermissionsTest, GrantTableShape) {
  ASSERT_EQ(grant.allowed.size(), 92u);
  EXPECT_EQ(grant.allowed.begin()->first, "plugin:app|bundle_type");
  EXPECT_EQ(grant.allowed.rbegin()->first, "plugin:window|title");
  EXPECT_TRUE(grant.denied.empty());
  EXPECT_TRUE(grant.scopes.empty());
  EXPECT_TRUE(grant.global_scopes.empty());
  EXPECT_FALSE(grant.has_app_commands);

  std::map<std::string, int> per_family;
  for (const auto& [key, grants] : grant.allowed) {
    ASSERT_TRUE(key.starts_with("plugin:")) << key;
    per_family[key.substr(7, key.find('|') - 7)]++;
    ASSERT_EQ(grants.size(), 1u) << key;
    const auto& one = grants.front();
    EXPECT_TRUE(std::holds_alternative<shell::acl::LocalOrigin>(one.origin)) << key;
    ASSERT_EQ(one.window_patterns.size(), 1u) << key;
    EXPECT_EQ(one.window_patterns.front().text(), MAIN_WINDOW_LABEL) << key;
    EXPECT_TRUE(one.webview_patterns.empty()) << key;
    EXPECT_FALSE(one.scope_ref) << key;
  }
  EXPECT_EQ(per_family, (std::map<std::string, int>{{"app", 8},
                                                    {"event", 4},
                                                    {"image", 5},
                                                    {"menu", 22},
                                                    {"path", 8},
                                                    {"resources", 1},
                                                    {"tray", 12},
                                                    {"webview", 4},
                                                    {"window", 28}}));
  // Byte order puts the app family's shell_version between these two.
  auto at = grant.allowed.find("plugin:app|shell_version");
  ASSERT_NE(at, grant.allowed.end());
  EXPECT_EQ(std::prev(at)->first, "plugin:app|remove_listener");
  EXPECT_EQ(std::next(at)->first, "plugin:app|supports_multiple_windows");
}

TEST_F(PermissionsTest, CheckDecisions) {
  const Caller start_page{"main", "main", std::nullopt};
  const Caller hosted_site{"main", "main", "https://quillory.app/app"};
  struct Case {
    std::string key;
    Caller caller;
    bool granted;
  };
  const Case cases[] = {
      {"plugin:window|title", start_page, true},
      {"plugin:app|bundle_type", start_page, true},
      {"plugin:menu|set_as_help_menu_for_nsapp", start_page, true},
      // The web view's own label is not what the grant names.
      {"plugin:window|title", {"main", "other", std::nullopt}, true},
      // The hosted site gets nothing.
      {"plugin:window|title", hosted_site, false},
      {"plugin:app|version", {"main", "main", "https://www.quillory.app/"}, false},
      // Other windows: by case, by prefix, by suffix.
      {"plugin:window|title", {"Main", "main", std::nullopt}, false},
      {"plugin:window|title", {"main2", "main", std::nullopt}, false},
      {"plugin:window|title", {"mai", "main", std::nullopt}, false},
      {"plugin:window|title", {"", "main", std::nullopt}, false},
      // Keys that are almost granted ones.
      {"plugin:window|Title", start_page, false},
      {"plugin:Window|title", start_page, false},
      {"plugin:window|title ", start_page, false},
      {"plugin:window|title\n", start_page, false},
      // Outside every default group, or a service's.
      {"plugin:app|exit", start_page, false},
      {"plugin:window|set_size", start_page, false},
      {"plugin:window|close", start_page, false},
      {"plugin:opener|open_url", start_page, false},
      {"plugin:opener|open_url", hosted_site, false},
      {"plugin:dialog|message", start_page, false},
      {"plugin:updater|check", start_page, false},
      {"plugin:deep-link|get_current", start_page, false},
      {"plugin:window-state|filename", start_page, false},
      // Commands of the program's own skip the grant on local pages only.
      {"greet", start_page, true},
      {"greet", hosted_site, false},
      // Without the exact prefix a key is one of the program's own, which
      // then finds no command.
      {" plugin:window|title", start_page, true},
      {"Plugin:window|title", start_page, true},
      {"Plugin:window|title", hosted_site, false},
  };
  for (const auto& c : cases) {
    auto result = context.authority.check(c.key, c.caller);
    const std::string who = "\"" + c.key + "\" from window \"" + c.caller.window_label + "\" " +
                            c.caller.remote_url.value_or("(local)");
    EXPECT_EQ(!result.is_error(), c.granted) << who;
    if (result.is_error()) {
      EXPECT_EQ(result.error().description, "Command " + c.key + " not allowed by ACL") << who;
    } else if (c.key.starts_with("plugin:")) {
      ASSERT_EQ(result.value().grants.size(), 1u) << who;
      EXPECT_EQ(result.value().grants[0], &grant.allowed.at(c.key)[0]) << who;
    }
  }
}

}  // namespace
}  // namespace quillory
