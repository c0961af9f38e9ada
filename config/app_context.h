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
#include "shell/semver/semver.h"

namespace quillory {

inline constexpr const char PRODUCT_NAME[] = "Quillory";
inline constexpr const char APP_VERSION[] = "0.1.2";
inline constexpr const char MAIN_WINDOW_LABEL[] = "main";
inline constexpr const char DEEP_LINK_SCHEME[] = "quillory";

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

struct AppSettings {
  // Identity
  std::string product_name;
  std::string version;
  std::string identifier;
  // Build
  std::string dev_server_url;
  std::string frontend_dir;
  // Packaging
  std::vector<std::string> icons;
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

// The constant asset table of the start page.
EmbeddedAssetTable embedded_assets();

AppContext build_app_context(EmbeddedAssetTable assets);

}  // namespace quillory
