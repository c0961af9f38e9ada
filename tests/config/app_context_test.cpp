#include "config/app_context.h"

#include <png.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/settings.h"
#include "shell/assets/assets.h"

namespace quillory {
namespace {

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class AppContextTest : public ::testing::Test {
 protected:
  AppContext context = build_app_context(embedded_assets());
};

TEST_F(AppContextTest, IdentityAndVersion) {
  EXPECT_EQ(context.settings.product_name, "Quillory");
  EXPECT_EQ(context.settings.version, "0.1.2");
  EXPECT_EQ(context.settings.identifier, settings::BUNDLE_IDENTIFIER);
  EXPECT_EQ(shell::semver::to_string(context.package.version), "0.1.2");
  EXPECT_EQ(context.package.version, (shell::semver::Version{0, 1, 2, "", ""}));
  EXPECT_EQ(context.package.name, "Quillory");
  EXPECT_EQ(context.package.authors, "Quillory");
  EXPECT_EQ(context.package.short_name, "quillory");
  // One line that names the product, the systems it is built for and the
  // configured site.
  const std::string& description = context.package.description;
  EXPECT_EQ(description.find('\n'), std::string::npos);
  EXPECT_TRUE(description.starts_with("Quillory ")) << description;
  EXPECT_NE(description.find("Linux"), std::string::npos) << description;
  EXPECT_TRUE(description.ends_with(settings::SITE_HOST)) << description;
}

TEST_F(AppContextTest, BuildAndPackagingValues) {
  // A loopback http URL on port 4380 with the path "/", held parsed.
  const shell::url::Url& dev_server = context.settings.build.dev_server_url;
  EXPECT_EQ(dev_server.href(), "http://localhost:4380/");
  EXPECT_EQ(dev_server.scheme(), "http");
  EXPECT_EQ(dev_server.host(), "localhost");
  EXPECT_EQ(dev_server.port(), 4380);
  EXPECT_EQ(dev_server.pathname(), "/");
  EXPECT_EQ(context.settings.build.frontend_dir, "../desktop/shell");
  EXPECT_EQ(context.settings.bundle.icons,
            (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                      "icons/icon.icns", "icons/icon.ico"}));
  // Pages get no security policy, no isolation and no shell global from the
  // settings; the only script added to pages is the program's own.
  EXPECT_FALSE(context.settings.app.content_security_policy);
  EXPECT_FALSE(context.settings.app.file_access);
  EXPECT_FALSE(context.settings.app.shell_global);
  EXPECT_TRUE(context.settings.app.windows.empty());
  EXPECT_TRUE(context.settings.app.capabilities.empty());
  EXPECT_FALSE(context.app_icon);
  EXPECT_FALSE(context.service_scripts);
}

TEST_F(AppContextTest, PluginSettingsHoldOnlyDeepLinkAndUpdater) {
  const auto& plugins = context.settings.plugins;
  ASSERT_EQ(plugins.size(), 2u);
  for (const char* absent : {"opener", "window-state", "dialog", "single-instance", "Updater", "updater "}) {
    EXPECT_FALSE(plugins.contains(absent)) << absent;
  }
  EXPECT_EQ(plugins.at("deep-link").dump(), R"({"desktop":{"schemes":["quillory"]}})");
  EXPECT_EQ(plugins.at("deep-link")["desktop"]["schemes"][0], DEEP_LINK_SCHEME);

  // Keys in ascending byte order, nothing besides them (in particular no
  // switch that would let the updater use plain http).
  const auto& updater = plugins.at("updater");
  std::vector<std::string> keys;
  for (const auto& [key, value] : updater.items()) {
    keys.push_back(key);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"endpoints", "pubkey", "windows"}));
  EXPECT_EQ(updater["endpoints"], nlohmann::json::array({std::string(settings::UPDATE_MANIFEST_URL)}));
  EXPECT_EQ(updater["endpoints"][0], std::string(settings::SITE_ORIGIN) + "/updates/desktop.json");
  EXPECT_EQ(updater["pubkey"], settings::UPDATE_PUBLIC_KEY);
  EXPECT_EQ(updater["pubkey"].get<std::string>().size(), 152u);
  EXPECT_EQ(updater["windows"].dump(), R"({"installMode":"passive"})");
}

TEST_F(AppContextTest, StartPageRoundTrips) {
  // The page as committed, with its fallback address set to the configured
  // one (the same text unless the site origin was changed).
  std::string expected = read_file(QUILLORY_START_PAGE_PATH);
  const std::string committed_url = "https://quillory.app/app";
  const auto at = expected.find(committed_url);
  ASSERT_NE(at, std::string::npos);
  expected.replace(at, committed_url.size(), settings::APP_URL);

  const auto stored = context.assets.get("/index.html");
  ASSERT_TRUE(stored);
  EXPECT_LT(stored->size(), expected.size());
  auto plain = shell::assets::decompress(*stored);
  ASSERT_FALSE(plain.is_error()) << plain.error().description;
  EXPECT_EQ(plain.value(), expected);

  // The table refers to the program's constant data: every table made from
  // it points at the same bytes.
  EXPECT_EQ(embedded_assets().get("/index.html")->data(), stored->data());
  EXPECT_EQ(context.assets.assets.size(), 1u);
  EXPECT_TRUE(context.assets.global_hashes.empty());
  EXPECT_TRUE(context.assets.page_hashes.empty());
}

TEST_F(AppContextTest, AssetLookupComparesTheWholeKey) {
  for (const char* key :
       {"index.html", "/index.htm", "/index.html ", "/index.html/", "/INDEX.HTML", "/", ""}) {
    EXPECT_FALSE(context.assets.get(key)) << '"' << key << '"';
  }
  using namespace std::string_view_literals;
  EXPECT_FALSE(context.assets.get("/index.html\0"sv));
  // Yet every local path is answered with the start page.
  for (const char* path : {"/", "/anything", "/a/b/c.js", "index"}) {
    EXPECT_EQ(shell::assets::resolve(context.assets, path), "/index.html") << path;
  }
}

TEST_F(AppContextTest, WindowIconIsTheDecodedSmallBundleIcon) {
  ASSERT_TRUE(context.default_window_icon);
  const Icon& icon = *context.default_window_icon;
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  ASSERT_EQ(icon.rgba.size(), 4096u);

  // Decoded here independently of the build's generator.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, QUILLORY_WINDOW_ICON_PATH)) << image.message;
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) << image.message;
  EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), icon.rgba.begin(), icon.rgba.end()));

  // A rounded square: the corner is clear, the middle is opaque.
  EXPECT_LT(icon.rgba[3], 16);
  EXPECT_EQ(icon.rgba[(16 * 32 + 16) * 4 + 3], 255);
}

TEST_F(AppContextTest, TwoBuildsAgree) {
  const AppContext again = build_app_context(embedded_assets());
  EXPECT_EQ(again.settings.plugins, context.settings.plugins);
  EXPECT_EQ(again.package.description, context.package.description);
  EXPECT_EQ(again.default_window_icon->rgba.data(), context.default_window_icon->rgba.data());
  std::vector<std::string> keys_a;
  std::vector<std::string> keys_b;
  for (const auto& [key, grants] : context.authority.resolution().allowed) {
    keys_a.push_back(key);
  }
  for (const auto& [key, grants] : again.authority.resolution().allowed) {
    keys_b.push_back(key);
  }
  EXPECT_EQ(keys_a, keys_b);
  EXPECT_EQ(again.authority.manifests().size(), context.authority.manifests().size());
}

}  // namespace
}  // namespace quillory
