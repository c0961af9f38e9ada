/*
 * Matches shell-style wildcard patterns against labels and URLs, decides calls against resolved
 * grant tables, and expands permission references into command lists. Pattern::parse checks a
 * pattern's escapes and sets once, so the matcher (wildcard_match with set_end and set_contains)
 * can index without bounds checks there. Authority::check keeps the grants whose origin and label
 * patterns fit the caller, and any fitting denial wins over allowances. resolve drives a Resolver
 * that follows group members depth first, appends each rule's commands and scopes in order, and
 * tracks the groups currently open to reject cycles.
 */
#include "shell/acl/acl.h"

#include <algorithm>
#include <set>
#include <utility>

namespace shell::acl {
namespace {

// Keys with this prefix always go through the grant tables; command_not_found also strips it.
constexpr std::string_view PLUGIN_PREFIX = "plugin:";

// The end of the bracket set that opens at `open` (the index just past its
// "]"), or nothing when the set is not closed.
std::optional<std::size_t> set_end(std::string_view pattern, std::size_t open) {
  std::size_t i = open + 1;
  if (i < pattern.size() && pattern[i] == '!') {
    ++i;
  }
  // A "]" right after the opening (or after "!") is a member, not the end.
  if (i < pattern.size() && pattern[i] == ']') {
    ++i;
  }
  while (i < pattern.size() && pattern[i] != ']') {
    // An escaped byte is skipped together with its backslash, so "\]" does not close the set. A
    // backslash as the last byte pushes i past the end, which yields nothing.
    if (pattern[i] == '\\') {
      ++i;
    }
    ++i;
  }
  if (i >= pattern.size()) {
    return std::nullopt;
  }
  // For "[!]a]" opened at 0, the "!" and the member "]" are passed, "a" is scanned, the "]" at 4
  // stops the loop, and 5 is returned.
  return i + 1;
}

// Whether `byte` is in the bracket set that spans pattern[open, end).
bool set_contains(std::string_view pattern, std::size_t open, std::size_t end, unsigned char byte) {
  std::size_t i = open + 1;
  // end comes from set_end, so close indexes the set's closing "]" and the loop never reads past
  // it.
  const std::size_t close = end - 1;
  bool negated = false;
  if (pattern[i] == '!') {
    negated = true;
    ++i;
  }
  bool found = false;
  bool first = true;
  // first lets a leading "]" count as a member, the same way set_end treats it.
  while (i < close && (first || pattern[i] != ']')) {
    first = false;
    if (pattern[i] == '\\') {
      ++i;
    }
    // Bytes compare as unsigned, so bytes above 0x7F order after ASCII in ranges.
    auto low = static_cast<unsigned char>(pattern[i]);
    ++i;
    auto high = low;
    // "a-z" is a range; a "-" first or last in the set stands for itself.
    if (i + 1 < close && pattern[i] == '-') {
      ++i;
      if (pattern[i] == '\\') {
        ++i;
      }
      high = static_cast<unsigned char>(pattern[i]);
      ++i;
    }
    // For "[a-c]" and byte 'b', low is 'a', the "-" has "c" before the close, so high is 'c' and
    // 'b' is found.
    if (low <= byte && byte <= high) {
      found = true;
    }
  }
  // This is an exclusive or of membership and "!", so a byte outside a negated set passes.
  return found != negated;
}

// Scans linearly with one backtrack point: on a mismatch, the latest "*" swallows one more label
// byte and matching resumes just past it. For "a*c" against "abc", "a" matches and "*" records p
// 2, s 1. Then "c" fails on "b", so s becomes 2, "c" matches, and p reaches the end.
bool wildcard_match(std::string_view pattern, std::string_view label) {
  std::size_t p = 0;
  std::size_t s = 0;
  // Where to resume after the last "*": the pattern just past it, and the
  // label position it has so far swallowed up to.
  std::size_t star_p = std::string_view::npos;
  std::size_t star_s = 0;
  while (s < label.size()) {
    if (p < pattern.size()) {
      const char c = pattern[p];
      if (c == '*') {
        star_p = ++p;
        star_s = s;
        continue;
      }
      if (c == '?') {
        ++p;
        ++s;
        continue;
      }
      if (c == '[') {
        // Parsing checked that every set is closed.
        const std::size_t end = *set_end(pattern, p);
        if (set_contains(pattern, p, end, static_cast<unsigned char>(label[s]))) {
          p = end;
          ++s;
          continue;
        }
      } else if (c == '\\') {
        // parse rejects a trailing backslash, so pattern[p + 1] exists.
        if (pattern[p + 1] == label[s]) {
          p += 2;
          ++s;
          continue;
        }
      } else if (c == label[s]) {
        ++p;
        ++s;
        continue;
      }
    }
    // With no match here and no "*" to widen, the label cannot match.
    if (star_p == std::string_view::npos) {
      return false;
    }
    p = star_p;
    s = ++star_s;
  }
  // The label is used up, so only trailing "*"s may remain, each matching nothing; "ab*" therefore
  // matches "ab".
  while (p < pattern.size() && pattern[p] == '*') {
    ++p;
  }
  return p == pattern.size();
}

// An empty list matches nothing.
bool any_matches(const std::vector<Pattern>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const Pattern& pattern) { return pattern.matches(label); });
}

// Whether a grant or denial applies to this caller: its origin serves the
// caller's kind of page, and one of its window or web-view patterns matches.
bool applies_to(const CommandGrant& grant, const Caller& caller) {
  const bool origin_serves = std::visit(
      [&](const auto& origin) {
        using Kind = std::decay_t<decltype(origin)>;
        if constexpr (std::is_same_v<Kind, LocalOrigin>) {
          return !caller.remote_url.has_value();
        } else {
          return caller.remote_url.has_value() && origin.url.matches(*caller.remote_url);
        }
      },
      grant.origin);
  // A grant that lists neither window nor web-view patterns never applies.
  return origin_serves && (any_matches(grant.webview_patterns, caller.webview_label) ||
                           any_matches(grant.window_patterns, caller.window_label));
}

Error not_allowed(std::string_view key) {
  std::string text = "Command ";
  text += key;
  text += " not allowed by ACL";
  return Error{std::move(text)};
}

// Holds the state of one resolve call: out is appended to in visiting order, and open_groups holds
// the chain of groups currently being expanded.
struct Resolver {
  const ManifestTable& manifests;
  ResolvedPermissions out;
  // The groups being expanded, to stop a group that names itself.
  std::set<std::pair<std::string, std::string>> open_groups;

  // Each command is tagged with the manifest it came from. Scopes are appended only when the rule
  // has them, in rule order.
  Result<void> add_rule(const std::string& manifest_name, const PermissionRule& rule) {
    for (const auto& command : rule.allow_commands) {
      out.allowed.push_back({manifest_name, command});
    }
    for (const auto& command : rule.deny_commands) {
      out.denied.push_back({manifest_name, command});
    }
    if (rule.allow_scope) {
      out.allow_scope.insert(out.allow_scope.end(), rule.allow_scope->begin(), rule.allow_scope->end());
    }
    if (rule.deny_scope) {
      out.deny_scope.insert(out.deny_scope.end(), rule.deny_scope->begin(), rule.deny_scope->end());
    }
    return success();
  }

  Result<void> add_reference(std::string_view reference) {
    // Splitting at the last colon lets manifest names contain colons: "core:app:default" gives
    // manifest "core:app" and name "default".
    const auto colon = reference.rfind(':');
    if (colon == std::string_view::npos) {
      return Error{"permission reference without a manifest: " + std::string(reference)};
    }
    const std::string manifest_name(reference.substr(0, colon));
    const std::string name(reference.substr(colon + 1));
    const auto manifest = manifests.find(manifest_name);
    if (manifest == manifests.end()) {
      return Error{"unknown permission manifest: " + manifest_name};
    }
    const PermissionGroup* group = nullptr;
    // Groups are looked up before rules, so a group shadows a rule of the same name. "default"
    // means the manifest's default group when it has one, and otherwise a group or rule called
    // "default".
    if (name == "default" && manifest->second.default_group) {
      group = &*manifest->second.default_group;
    } else if (auto named = manifest->second.groups.find(name); named != manifest->second.groups.end()) {
      group = &named->second;
    }
    if (group == nullptr) {
      const auto rule = manifest->second.permissions.find(name);
      if (rule == manifest->second.permissions.end()) {
        return Error{"unknown permission: " + std::string(reference)};
      }
      return add_rule(manifest_name, rule->second);
    }
    return add_group(manifest_name, *manifest, *group);
  }

  Result<void> add_group(const std::string& manifest_name,
                         const std::pair<const std::string, PermissionManifest>& manifest,
                         const PermissionGroup& group) {
    auto key = std::make_pair(manifest_name, group.identifier);
    // Insertion fails when the same manifest and group is already open further up the chain, that
    // is, a cycle.
    if (!open_groups.insert(key).second) {
      return Error{"permission group refers to itself: " + manifest_name + ":" + group.identifier};
    }
    for (const auto& member : group.members) {
      // A member with a colon may name another manifest or a group. A member without one can only
      // be a rule of this manifest, never a group.
      if (member.find(':') != std::string::npos) {
        TRY(add_reference(member));
        continue;
      }
      const auto rule = manifest.second.permissions.find(member);
      if (rule == manifest.second.permissions.end()) {
        return Error{"unknown permission: " + manifest_name + ":" + member};
      }
      TRY(add_rule(manifest_name, rule->second));
    }
    // Erasing the key lets the group be reached again along a separate branch, and its commands
    // are then appended twice. On an error the key stays, but resolve discards the Resolver.
    open_groups.erase(key);
    return success();
  }
};

}  // namespace

Result<Pattern> Pattern::parse(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\') {
      if (i + 1 == text.size()) {
        return Error{"pattern ends in an escape: " + std::string(text)};
      }
      ++i;
    } else if (text[i] == '[') {
      // Sets are checked with the same set_end the matcher uses. Jumping to the set's "]" lets the
      // loop's ++i step past it, so set_end handles escapes inside sets.
      const auto end = set_end(text, i);
      if (!end) {
        return Error{"pattern has an unclosed \"[\": " + std::string(text)};
      }
      i = *end - 1;
    }
  }
  // Only parse builds a Pattern, so every stored pattern has closed sets and no trailing escape.
  return Pattern(std::string(text));
}

bool Pattern::matches(std::string_view label) const {
  return wildcard_match(text_, label);
}

Authority::Authority(ManifestTable manifests, Resolution resolution)
    : manifests_(std::move(manifests)), resolution_(std::move(resolution)) {}

Result<Granted> Authority::check(std::string_view key, const Caller& caller) const {
  const bool is_plugin_command = key.starts_with(PLUGIN_PREFIX);
  // A local page's call of a command of the program's own skips the grant
  // unless the program declared permissions for such commands.
  if (!is_plugin_command && !caller.remote_url && !resolution_.has_app_commands) {
    return Granted{};
  }
  // Whole-key lookups: std::map compares the bytes of the entire key.
  const std::string whole_key(key);
  // Denials are checked first, so an applying denial refuses the call even when an allowance would
  // also apply.
  if (auto denied = resolution_.denied.find(whole_key); denied != resolution_.denied.end()) {
    for (const auto& grant : denied->second) {
      if (applies_to(grant, caller)) {
        return not_allowed(key);
      }
    }
  }
  // A key with no allowances at all is refused.
  const auto allowed = resolution_.allowed.find(whole_key);
  if (allowed == resolution_.allowed.end()) {
    return not_allowed(key);
  }
  Granted granted;
  for (const auto& grant : allowed->second) {
    if (applies_to(grant, caller)) {
      // These are pointers into resolution_, valid while this Authority lives.
      granted.grants.push_back(&grant);
    }
  }
  if (granted.grants.empty()) {
    return not_allowed(key);
  }
  return granted;
}

// For "plugin:dialog|open" the name is "open"; "plugin:x" without a bar gives "x".
std::string command_not_found(std::string_view key) {
  std::string_view name = key;
  if (key.starts_with(PLUGIN_PREFIX)) {
    name = key.substr(PLUGIN_PREFIX.size());
    if (const auto bar = name.find('|'); bar != std::string_view::npos) {
      name = name.substr(bar + 1);
    }
  }
  std::string text = "Command ";
  text += name;
  text += " not found";
  return text;
}

Result<ResolvedPermissions> resolve(const ManifestTable& manifests, std::string_view reference) {
  // Each call gets a fresh Resolver, so nothing carries over between references.
  Resolver resolver{manifests, {}, {}};
  TRY(resolver.add_reference(reference));
  return std::move(resolver.out);
}

}  // namespace shell::acl
