/*
 * Builds the start-up record from the program's constants and hands it to the window shell.
 * embedded_assets indexes the generated asset array by key. build_app_context fills the settings
 * and package identity from compile-time values and turns the permission manifests, and the grant
 * resolved from them, into the record's authority. A constant that fails to parse ends the process
 * through constant_failed, so callers never see a partial record.
 */
#include "config/app_context.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "config/embedded_data.h"
#include "config/settings.h"

namespace quillory {
namespace {

// A constant that always parses; failing here is a broken build, and start-up
// stops the way it stops for every other failure while the record is built.
[[noreturn]] void constant_failed(const char* what) {
  (void)std::fprintf(stderr, "cannot build the start-up record: %s\n", what);
  // Aborting instead of returning an error keeps build_app_context's return type a plain
  // AppContext with no failure case.
  std::abort();
}

PluginSettings plugin_settings() {
  PluginSettings plugins;
  // Each service gets its own JSON object: the deep-link service registers the one scheme under
  // "desktop", and the updater gets the manifest URL, the public key and a passive install mode
  // for Windows.
  plugins["deep-link"] = {{"desktop", {{"schemes", nlohmann::json::array({DEEP_LINK_SCHEME})}}}};
  plugins["updater"] = {
      {"endpoints", nlohmann::json::array({std::string(settings::UPDATE_MANIFEST_URL)})},
      {"pubkey", std::string(settings::UPDATE_PUBLIC_KEY)},
      {"windows", {{"installMode", "passive"}}},
  };
  return plugins;
}

}  // namespace

std::optional<std::span<const std::uint8_t>> EmbeddedAssetTable::get(std::string_view key) const {
  // An exact key match is required; a missing key yields nullopt rather than an empty span, so an
  // absent asset can be told apart from an empty one.
  const auto found = assets.find(key);
  if (found == assets.end()) {
    return std::nullopt;
  }
  return found->second;
}

EmbeddedAssetTable embedded_assets() {
  EmbeddedAssetTable table;
  for (std::size_t i = 0; i < embedded::ASSET_COUNT; ++i) {
    // Keys and spans point into the generated constant data, so the table stays valid for the
    // whole run; emplace keeps the first entry if two assets share a key.
    table.assets.emplace(embedded::ASSETS[i].key, embedded::ASSETS[i].bytes);
  }
  return table;
}

AppContext build_app_context(EmbeddedAssetTable assets) {
  // The development server's URL is parsed before anything else is built, so a malformed constant
  // stops start-up before the settings exist.
  auto dev_server_url = shell::url::parse(DEV_SERVER_URL);
  if (!dev_server_url) {
    constant_failed("the development server's URL does not parse");
  }
  AppSettings app_settings{
      .product_name = PRODUCT_NAME,
      .version = APP_VERSION,
      .identifier = settings::BUNDLE_IDENTIFIER,
      .schema = std::nullopt,
      .executable_name = std::nullopt,
      .app = {},
      .build =
          {
              .dev_server_url = std::move(*dev_server_url),
              .frontend_dir = "../desktop/shell",
              .watch_folders = {},
          },
      .bundle =
          {
              .icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                        "icons/icon.ico"},
              .all_formats = true,
          },
      .plugins = plugin_settings(),
  };

  auto version = shell::semver::parse(APP_VERSION);
  if (!version) {
    constant_failed("the version does not parse");
  }
  PackageIdentity package{
      .name = PRODUCT_NAME,
      .version = std::move(*version),
      .authors = PRODUCT_NAME,
      .description =
          std::string(PRODUCT_NAME) + " for Linux and Windows: a native window around " + settings::SITE_HOST,
      .short_name = "quillory",
  };

  // The manifests are built first because the grant is resolved against them; both are then moved
  // into the Authority together.
  auto manifests = permission_manifests();
  auto grant = command_grant(manifests);

  return AppContext{
      .settings = std::move(app_settings),
      .assets = std::move(assets),
      .default_window_icon =
          Icon{
              .width = embedded::WINDOW_ICON_SIDE,
              .height = embedded::WINDOW_ICON_SIDE,
              .rgba = embedded::WINDOW_ICON_RGBA,
          },
      .app_icon = std::nullopt,
      .package = std::move(package),
      .authority = shell::acl::Authority(std::move(manifests), std::move(grant)),
      .service_scripts = std::nullopt,
  };
}

}  // namespace quillory
