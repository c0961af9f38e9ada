// Permissions of page-to-shell calls: the manifest records that name what
// each command family and service may be allowed, the resolved grant of
// commands, and the check that every call goes through.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shell/common/result.h"

namespace shell::acl {

// A tree value of a permission's scope. Maps order their keys by bytes.
struct ScopeItem {
  using List = std::vector<ScopeItem>;
  using Map = std::map<std::string, ScopeItem>;
  std::variant<std::nullptr_t, bool, std::int64_t, double, std::string, List, Map> value;
};

enum class TargetPlatform { Linux, MacOS, Windows, Android, IOS };

struct PermissionRule {
  std::string identifier;
  std::optional<std::string> description;
  std::vector<std::string> allow_commands;
  std::vector<std::string> deny_commands;
  std::optional<std::vector<ScopeItem>> allow_scope;
  std::optional<std::vector<ScopeItem>> deny_scope;
  std::optional<std::vector<TargetPlatform>> target_platforms;
  std::optional<std::uint64_t> revision;
};

struct PermissionGroup {
  std::string identifier;
  std::string description;
  // In the order given; a member is a rule of the same manifest or
  // "manifest:group" (split at the last colon).
  std::vector<std::string> members;
};

struct PermissionManifest {
  std::optional<PermissionGroup> default_group;
  std::map<std::string, PermissionRule> permissions;
  std::map<std::string, PermissionGroup> groups;
  std::optional<std::string> scope_schema;  // JSON text; unused here
};

using ManifestTable = std::map<std::string, PermissionManifest>;

// A wildcard pattern in the command shell's file-name syntax, matched against
// a whole label, byte for byte and case-sensitively: "*" matches any run of
// bytes, "?" any one byte, "[...]" one byte of a set ("[!...]" one byte
// outside it, with "a-z" ranges, and "]" as the set's first member standing
// for itself), and "\\" makes the byte after it literal. There is no
// separator that "*" stops at.
class Pattern {
 public:
  // Fails for a set without its closing "]" and for a trailing "\\", which
  // the shell would take literally but which are almost certainly mistakes in
  // a grant.
  static Result<Pattern> parse(std::string_view text);
  bool matches(std::string_view label) const;
  const std::string& text() const { return text_; }

 private:
  explicit Pattern(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

struct LocalOrigin {};
struct RemoteOrigin {
  Pattern url;
};
using Origin = std::variant<LocalOrigin, RemoteOrigin>;

struct CommandGrant {
  Origin origin;
  std::vector<Pattern> window_patterns;
  std::vector<Pattern> webview_patterns;
  std::optional<std::uint64_t> scope_ref;
};

using GrantTable = std::map<std::string, std::vector<CommandGrant>>;

struct Resolution {
  GrantTable allowed;
  GrantTable denied;
  std::map<std::uint64_t, std::vector<ScopeItem>> scopes;
  std::map<std::string, std::vector<ScopeItem>> global_scopes;
  bool has_app_commands = false;
};

// Who is calling: the labels of the calling page's window and web view, and
// the page's kind. Filled in from what the web engine reports, never from
// anything the page sends.
struct Caller {
  std::string window_label;
  std::string webview_label;
  // Nothing for a local page; the page's URL for a remote one.
  std::optional<std::string> remote_url;
};

// The grants that let a call through.
struct Granted {
  std::vector<const CommandGrant*> grants;
};

class Authority {
 public:
  Authority(ManifestTable manifests, Resolution resolution);

  // Decides a call of `key`. Keys without the "plugin:" prefix skip the
  // grant for local pages (the program defines no commands of its own).
  // Refusal: "Command <key> not allowed by ACL".
  Result<Granted> check(std::string_view key, const Caller& caller) const;

  const ManifestTable& manifests() const { return manifests_; }
  const Resolution& resolution() const { return resolution_; }

 private:
  ManifestTable manifests_;
  Resolution resolution_;
};

// The commands that a permission reference allows and denies, each with the
// manifest whose rule names it, in the order of the group's members.
struct ResolvedCommand {
  std::string manifest;
  std::string command;
  bool operator==(const ResolvedCommand&) const = default;
};
struct ResolvedPermissions {
  std::vector<ResolvedCommand> allowed;
  std::vector<ResolvedCommand> denied;
  std::vector<ScopeItem> allow_scope;
  std::vector<ScopeItem> deny_scope;
};

// Resolves a reference to a group ("core:app:default", split at its last
// colon into manifest and group) or to a rule ("dialog:allow-open") by
// following the group's members in order; a member with a colon is itself a
// reference. Fails for a name that no manifest, group or rule has, and for a
// group that refers back to itself.
Result<ResolvedPermissions> resolve(const ManifestTable& manifests, std::string_view reference);

// The text of a call that passes the check but that nothing answers:
// "Command <name> not found", where name is the part after "|" for "plugin:"
// keys and the whole key otherwise.
std::string command_not_found(std::string_view key);

}  // namespace shell::acl
