// The record that the window shell is started with: everything the program
// supplies to it, built once at start-up by build_app_context.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/acl/acl.h"
#include "shell/common/version.h"
#include "shell/semver/semver.h"
#include "shell/url/url.h"

namespace quillory {

inline constexpr const char PRODUCT_NAME[] = "Quillory";
inline constexpr const char APP_VERSION[] = QUILLORY_VERSION;
inline constexpr const char MAIN_WINDOW_LABEL[] = "main";
inline constexpr const char DEEP_LINK_SCHEME[] = "quillory";
// The operating-system word of this build.
inline constexpr const char PLATFORM[] = "linux";
inline constexpr const char DEV_SERVER_URL[] = "http://localhost:4380/";

// Asset key (a path beginning with "/") to brotli-compressed bytes that live
// in the program's constant data.
struct EmbeddedAssetTable {
  std::map<std::string_view, std::span<const std::uint8_t>> assets;
  std::vector<std::string> global_hashes;
  std::map<std::string, std::vector<std::string>> page_hashes;

  std::optional<std::span<const std::uint8_t>> get(std::string_view key) const;
};

struct PackageIdentity {
  std::string name;
  shell::semver::Version version;
  std::string authors;
  std::string description;
  std::string short_name;
};

// Service name to that service's JSON settings.
using PluginSettings = std::map<std::string, nlohmann::json>;

struct Icon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // Unpremultiplied 8-bit RGBA, rows from the top, in constant data.
  std::span<const std::uint8_t> rgba;
};

// How pages talk to the shell: directly, or through an isolating frame.
enum class PageIsolation { None };

struct ApplicationSection {
  // Windows that the shell would create from the settings; the program
  // creates its one window itself.
  std::vector<std::string> windows;
  std::optional<std::string> content_security_policy;
  std::optional<std::string> dev_content_security_policy;
  std::optional<std::map<std::string, std::string>> local_response_headers;
  std::vector<std::string> capabilities;
  bool keep_served_security_policy = false;
  // Pages loading files from the user's disk, and the paths they may load.
  bool file_access = false;
  std::vector<std::string> file_access_paths;
  PageIsolation isolation = PageIsolation::None;
  bool freeze_prototype = false;
  std::optional<std::string> tray_icon;
  bool private_platform_interfaces = false;
  bool shell_global = false;
  bool gtk_application_id = false;
};

struct BuildSection {
  // Used by development builds only; parsed while the record is built, like
  // every other URL the shell is handed.
  shell::url::Url dev_server_url;
  // A directory, not a URL: the shell serves local pages from the embedded
  // asset table made from it.
  std::string frontend_dir;
  std::vector<std::string> watch_folders;
};

struct PackagingSection {
  std::vector<std::string> icons;
  // Every format of the packaging tool.
  bool all_formats = true;
};

struct AppSettings {
  // Identity
  std::string product_name;
  std::string version;
  std::string identifier;
  std::optional<std::string> schema;
  std::optional<std::string> executable_name;

  ApplicationSection app;
  BuildSection build;
  PackagingSection bundle;
  PluginSettings plugins;
};

struct AppContext {
  AppSettings settings;
  EmbeddedAssetTable assets;
  std::optional<Icon> default_window_icon;
  std::optional<std::vector<std::uint8_t>> app_icon;
  PackageIdentity package;
  shell::acl::Authority authority;
  std::optional<std::vector<std::string>> service_scripts;
};

// The constant asset table of the start page: the keys and the stored bytes
// are the program's constant data, not copies.
EmbeddedAssetTable embedded_assets();

// Builds the record; every value is a constant of the program, apart from
// the settings fixed when it was configured (config/settings.h).
AppContext build_app_context(EmbeddedAssetTable assets);

// The permission tables of the shell's command families and services, and
// the grant of page-to-shell commands: the resolution of the "core" default
// group for local pages in the main window.
shell::acl::ManifestTable permission_manifests();
shell::acl::Resolution command_grant(const shell::acl::ManifestTable& manifests);

}  // namespace quillory
