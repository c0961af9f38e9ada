// The permission tables of the shell's nine command families and of the five
// services that have page-to-shell commands, and the grant made from them.
//
// Nearly every entry follows one rule: a command c gives "allow-c" and
// "deny-c" (with "_" written "-"), allowing or denying c alone. So each
// manifest is written as its command list and the members of its default
// group, and the entries are made from the list; the few entries that break
// the rule ("dialog" and "opener") are written out.

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>

#include "config/app_context.h"

namespace quillory {
namespace {

using shell::acl::ManifestTable;
using shell::acl::PermissionGroup;
using shell::acl::PermissionManifest;
using shell::acl::PermissionRule;
using shell::acl::ScopeItem;
using Names = std::initializer_list<std::string_view>;

// Appends the command to the prefix with every '_' turned into '-': "allow-" and "set_icon" give
// "allow-set-icon".
std::string entry_name(std::string_view prefix, std::string_view command) {
  std::string name(prefix);
  for (char c : command) {
    name.push_back(c == '_' ? '-' : c);
  }
  return name;
}

// The rule allows exactly the listed commands and sets no scope; its identifier becomes the
// entry's key in add.
PermissionRule allowing(std::string identifier, Names commands) {
  PermissionRule rule;
  rule.identifier = std::move(identifier);
  rule.allow_commands.assign(commands.begin(), commands.end());
  return rule;
}

// This is the mirror of allowing, filling only deny_commands.
PermissionRule denying(std::string identifier, Names commands) {
  PermissionRule rule;
  rule.identifier = std::move(identifier);
  rule.deny_commands.assign(commands.begin(), commands.end());
  return rule;
}

// The identifier is copied before the rule is moved, because the key and the moved rule would
// otherwise race over the same string. emplace keeps an existing entry of the same name, so a
// second rule with a taken identifier is dropped.
void add(PermissionManifest& manifest, PermissionRule rule) {
  auto identifier = rule.identifier;
  manifest.permissions.emplace(std::move(identifier), std::move(rule));
}

// A manifest whose entries all follow the naming rule; more entries may be
// added afterwards.
PermissionManifest manifest(Names commands, Names default_members) {
  // The default group's members are stored as given and are not checked against the entries built
  // here; in "core" they name other manifests' default groups.
  PermissionManifest result;
  result.default_group = PermissionGroup{"default", "", {default_members.begin(), default_members.end()}};
  // Each command yields exactly two entries; an empty command list, as for "core", leaves only the
  // default group.
  for (std::string_view command : commands) {
    add(result, allowing(entry_name("allow-", command), {command}));
    add(result, denying(entry_name("deny-", command), {command}));
  }
  return result;
}

// "plugin:" + family + "|" + command, where the family of the shell's own
// commands is its manifest's name without "core:" and a service's is its
// name.
std::string command_key(const shell::acl::ResolvedCommand& command) {
  // For example, manifest "core:window" with command "set_title" gives "plugin:window|set_title",
  // and "updater" with "check" gives "plugin:updater|check"; the command keeps its underscores.
  constexpr std::string_view CORE_PREFIX = "core:";
  std::string_view family = command.manifest;
  if (family.starts_with(CORE_PREFIX)) {
    family.remove_prefix(CORE_PREFIX.size());
  }
  std::string key = "plugin:";
  key += family;
  key += '|';
  key += command.command;
  return key;
}

[[noreturn]] void grant_failed(const shell::Error& error) {
  (void)std::fprintf(stderr, "cannot build the command grant: %s\n", error.description.c_str());
  // Like constant_failed, this stops the process, since every input to the grant is a constant of
  // the program.
  std::abort();
}

// The scope item is a one-key map, {"url": pattern}.
ScopeItem url_scope(std::string pattern) {
  return ScopeItem{ScopeItem::Map{{"url", ScopeItem{std::move(pattern)}}}};
}

PermissionManifest dialog_manifest() {
  // All three commands are in the default group under their rule-made names.
  auto result = manifest({"message", "open", "save"}, {"allow-message", "allow-save", "allow-open"});
  // Asking and confirming are kinds of message.
  add(result, allowing("allow-ask", {"message"}));
  // "ask" and "confirm" have no commands of their own, so these extra entries map onto "message";
  // they are not members of the default group.
  add(result, allowing("allow-confirm", {"message"}));
  add(result, denying("deny-ask", {"message"}));
  add(result, denying("deny-confirm", {"message"}));
  return result;
}

// The default group names "allow-default-urls", which the command list cannot produce and is added
// below; "allow-open-path" is made but is not in the default group.
PermissionManifest opener_manifest() {
  auto result = manifest({"open_path", "open_url", "reveal_item_in_dir"},
                         {"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"});
  // Allows no command: it only widens the scope of the URLs that may be
  // opened to the usual web, mail and telephone schemes.
  PermissionRule default_urls;
  // The rule has no allow_commands, only allow_scope, so it has effect only alongside an entry
  // that allows an opener command.
  default_urls.identifier = "allow-default-urls";
  default_urls.allow_scope = std::vector<ScopeItem>{url_scope("mailto:*"), url_scope("tel:*"),
                                                    url_scope("http://*"), url_scope("https://*")};
  add(result, std::move(default_urls));
  return result;
}

}  // namespace

ManifestTable permission_manifests() {
  ManifestTable table;
  // "core" has no commands; its default group lists the default groups of the nine core manifests
  // that follow, so resolving "core:default" reaches all of them.
  table["core"] = manifest({}, {"core:path:default", "core:event:default", "core:window:default",
                                "core:webview:default", "core:app:default", "core:image:default",
                                "core:resources:default", "core:menu:default", "core:tray:default"});
  // The default group holds queries and listener calls; commands such as exit, app_hide and
  // remove_data_store get allow and deny entries but are not members of it.
  table["core:app"] = manifest(
      {"app_hide", "app_show", "bundle_type", "default_window_icon", "exit", "fetch_data_store_identifiers",
       "identifier", "name", "register_listener", "remove_data_store", "remove_listener", "set_app_theme",
       "set_dock_visibility", "shell_version", "supports_multiple_windows", "version"},
      {"allow-version", "allow-name", "allow-shell-version", "allow-identifier", "allow-bundle-type",
       "allow-register-listener", "allow-remove-listener", "allow-supports-multiple-windows"});
  // Here and for image, menu, path, resources and tray, every command's allow entry is in the
  // default group.
  table["core:event"] = manifest({"emit", "emit_to", "listen", "unlisten"},
                                 {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"});
  table["core:image"] =
      manifest({"from_bytes", "from_path", "new", "rgba", "size"},
               {"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size"});
  table["core:menu"] = manifest({"append",
                                 "create_default",
                                 "get",
                                 "insert",
                                 "is_checked",
                                 "is_enabled",
                                 "items",
                                 "new",
                                 "popup",
                                 "prepend",
                                 "remove",
                                 "remove_at",
                                 "set_accelerator",
                                 "set_as_app_menu",
                                 "set_as_help_menu_for_nsapp",
                                 "set_as_window_menu",
                                 "set_as_windows_menu_for_nsapp",
                                 "set_checked",
                                 "set_enabled",
                                 "set_icon",
                                 "set_text",
                                 "text"},
                                {"allow-new",
                                 "allow-append",
                                 "allow-prepend",
                                 "allow-insert",
                                 "allow-remove",
                                 "allow-remove-at",
                                 "allow-items",
                                 "allow-get",
                                 "allow-popup",
                                 "allow-create-default",
                                 "allow-set-as-app-menu",
                                 "allow-set-as-window-menu",
                                 "allow-text",
                                 "allow-set-text",
                                 "allow-is-enabled",
                                 "allow-set-enabled",
                                 "allow-set-accelerator",
                                 "allow-set-as-windows-menu-for-nsapp",
                                 "allow-set-as-help-menu-for-nsapp",
                                 "allow-is-checked",
                                 "allow-set-checked",
                                 "allow-set-icon"});
  table["core:path"] = manifest(
      {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"},
      {"allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join", "allow-dirname",
       "allow-extname", "allow-basename", "allow-is-absolute"});
  table["core:resources"] = manifest({"close"}, {"allow-close"});
  table["core:tray"] = manifest(
      {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
       "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
       "set_visible"},
      {"allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon", "allow-set-menu",
       "allow-set-tooltip", "allow-set-title", "allow-set-visible", "allow-set-temp-dir-path",
       "allow-set-icon-as-template", "allow-set-icon-with-as-template", "allow-set-show-menu-on-left-click"});
  // Only the read-only queries and the devtools toggle are in the default group; creating,
  // closing, moving or resizing webviews is not.
  table["core:webview"] =
      manifest({"clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
                "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize",
                "set_webview_background_color", "set_webview_focus", "set_webview_position",
                "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide", "webview_position",
                "webview_show", "webview_size"},
               {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
                "allow-internal-toggle-devtools"});
  // The default group holds the query commands plus internal_toggle_maximize; every setter and
  // create, close, destroy, show and hide stay outside it.
  table["core:window"] = manifest({"activity_name",
                                   "available_monitors",
                                   "center",
                                   "close",
                                   "create",
                                   "current_monitor",
                                   "cursor_position",
                                   "destroy",
                                   "get_all_windows",
                                   "hide",
                                   "inner_position",
                                   "inner_size",
                                   "internal_toggle_maximize",
                                   "is_always_on_top",
                                   "is_closable",
                                   "is_decorated",
                                   "is_enabled",
                                   "is_focused",
                                   "is_fullscreen",
                                   "is_maximizable",
                                   "is_maximized",
                                   "is_minimizable",
                                   "is_minimized",
                                   "is_resizable",
                                   "is_visible",
                                   "maximize",
                                   "minimize",
                                   "monitor_from_point",
                                   "outer_position",
                                   "outer_size",
                                   "primary_monitor",
                                   "request_user_attention",
                                   "scale_factor",
                                   "scene_identifier",
                                   "set_always_on_bottom",
                                   "set_always_on_top",
                                   "set_background_color",
                                   "set_badge_count",
                                   "set_badge_label",
                                   "set_closable",
                                   "set_content_protected",
                                   "set_cursor_grab",
                                   "set_cursor_icon",
                                   "set_cursor_position",
                                   "set_cursor_visible",
                                   "set_decorations",
                                   "set_effects",
                                   "set_enabled",
                                   "set_focus",
                                   "set_focusable",
                                   "set_fullscreen",
                                   "set_fullscreen_on_monitor",
                                   "set_icon",
                                   "set_ignore_cursor_events",
                                   "set_max_size",
                                   "set_maximizable",
                                   "set_min_size",
                                   "set_minimizable",
                                   "set_overlay_icon",
                                   "set_position",
                                   "set_progress_bar",
                                   "set_resizable",
                                   "set_shadow",
                                   "set_simple_fullscreen",
                                   "set_size",
                                   "set_size_constraints",
                                   "set_skip_taskbar",
                                   "set_theme",
                                   "set_title",
                                   "set_title_bar_style",
                                   "set_visible_on_all_workspaces",
                                   "show",
                                   "start_dragging",
                                   "start_resize_dragging",
                                   "theme",
                                   "title",
                                   "toggle_maximize",
                                   "unmaximize",
                                   "unminimize"},
                                  {"allow-get-all-windows",    "allow-scale-factor",
                                   "allow-inner-position",     "allow-outer-position",
                                   "allow-inner-size",         "allow-outer-size",
                                   "allow-is-fullscreen",      "allow-is-minimized",
                                   "allow-is-maximized",       "allow-is-focused",
                                   "allow-is-decorated",       "allow-is-resizable",
                                   "allow-is-maximizable",     "allow-is-minimizable",
                                   "allow-is-closable",        "allow-is-visible",
                                   "allow-is-enabled",         "allow-title",
                                   "allow-current-monitor",    "allow-primary-monitor",
                                   "allow-monitor-from-point", "allow-available-monitors",
                                   "allow-cursor-position",    "allow-theme",
                                   "allow-is-always-on-top",   "allow-activity-name",
                                   "allow-scene-identifier",   "allow-internal-toggle-maximize"});
  // Only reading the current link is in the default group; registering and unregistering the
  // scheme are not.
  table["deep-link"] =
      manifest({"get_current", "is_registered", "register", "unregister"}, {"allow-get-current"});
  // These two manifests break the naming rule, so they come from their own builders.
  table["dialog"] = dialog_manifest();
  table["opener"] = opener_manifest();
  // All four updater commands, and all three window-state commands below, are in their default
  // groups.
  table["updater"] =
      manifest({"check", "download", "download_and_install", "install"},
               {"allow-check", "allow-download", "allow-install", "allow-download-and-install"});
  table["window-state"] = manifest({"filename", "restore_state", "save_window_state"},
                                   {"allow-filename", "allow-restore-state", "allow-save-window-state"});
  return table;
}

shell::acl::Resolution command_grant(const ManifestTable& manifests) {
  // Resolving "core:default" from the finished table gives the allowed and denied commands; a
  // failure means the constant tables disagree, so the process stops.
  auto resolved = shell::acl::resolve(manifests, "core:default");
  if (resolved.is_error()) {
    grant_failed(resolved.error());
  }
  // The grant is limited to windows matching the label "main", the one window the program creates.
  auto window = shell::acl::Pattern::parse(MAIN_WINDOW_LABEL);
  if (window.is_error()) {
    grant_failed(window.error());
  }
  // One grant value serves every command: local pages only, the main window only, no webview
  // pattern and no scope reference; each map entry gets its own copy.
  const shell::acl::CommandGrant grant{
      .origin = shell::acl::LocalOrigin{},
      .window_patterns = {window.value()},
      .webview_patterns = {},
      .scope_ref = std::nullopt,
  };
  shell::acl::Resolution resolution;
  for (const auto& command : resolved.value().allowed) {
    // operator[] creates an empty list on first sight of a key, which is what the check below
    // relies on to tell a first grant from a repeat.
    auto& grants = resolution.allowed[command_key(command)];
    // A command that two members allow is granted once.
    if (grants.empty()) {
      grants.push_back(grant);
    }
  }
  for (const auto& command : resolved.value().denied) {
    // Denials are kept in a map of their own with the same key form, and repeats are again
    // collapsed to a single grant.
    auto& denials = resolution.denied[command_key(command)];
    if (denials.empty()) {
      denials.push_back(grant);
    }
  }
  // The resolution holds only commands reached from "core:default"; entries in "dialog", "opener",
  // "updater" and the other services are not reached through it.
  return resolution;
}

}  // namespace quillory
