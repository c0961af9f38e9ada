/*
 * Tests the asset helpers: resolve maps a local request path to a key that the table has, falling
 * back to "/index.html" and to nothing when even that is absent; decompress undoes Brotli and
 * refuses damaged streams; content_type chooses by extension. compress builds its input with the
 * reference Brotli encoder, so decompress is checked against an independent producer.
 */
#include "shell/assets/assets.h"

#include <brotli/encode.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace shell::assets {
namespace {

std::vector<std::uint8_t> compress(const std::string& plain) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(plain.size()) + 16);
  // size goes in as the buffer's capacity and comes back as the bytes written, so the resize below
  // trims the unused tail.
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                                    plain.size(), reinterpret_cast<const std::uint8_t*>(plain.data()), &size,
                                    out.data()));
  out.resize(size);
  return out;
}

TEST(AssetsResolve, LocalPathsToKeys) {
  const std::set<std::string> keys = {"/index.html", "/about.html", "/docs/index.html",
                                      "/docs",       "/a b.html",   "/x.js"};
  // A predicate over a plain set stands in for the table, so resolve is tested on keys alone.
  const HasAsset has = [&](std::string_view key) { return keys.contains(std::string(key)); };
  struct Case {
    const char* path;
    const char* key;
  };
  // As the cases show, a path is percent-decoded, loses its slashes at both ends and gets one
  // leading "/" back, then is tried as is and with ".html" added: "/about/" becomes "/about", then
  // "/about.html". Matching is case-sensitive and ".html" is added only once.
  const Case cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"//", "/index.html"},
      {"index.html", "/index.html"},
      {"/index.html", "/index.html"},
      {"/index.html/", "/index.html"},
      {"/index", "/index.html"},
      {"/about", "/about.html"},
      {"/about/", "/about.html"},
      {"/about.html", "/about.html"},
      // "/docs" itself is a key, found before "/docs/index.html".
      {"/docs", "/docs"},
      {"/docs/index", "/docs/index.html"},
      {"/x.js", "/x.js"},
      {"/a%20b", "/a b.html"},
      {"/a%20b.html", "/a b.html"},
      // Decoded before the leading "/" goes, so an encoded one goes too.
      {"%2Fabout", "/about.html"},
      // Invalid escapes stay as they are and match nothing.
      {"/about%2", "/index.html"},
      {"/%zzabout", "/index.html"},
      // Everything else is the start page.
      {"/missing", "/index.html"},
      {"/ABOUT", "/index.html"},
      {"/about.html.html", "/index.html"},
      {"/../index.html", "/index.html"},
      {"/deep/path/to/nothing/", "/index.html"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolve(has, c.path), std::optional<std::string>(c.key)) << '"' << c.path << '"';
  }
}

TEST(AssetsResolve, NothingWhenTheTableLacksTheStartPage) {
  const HasAsset has = [](std::string_view key) { return key == "/about.html"; };
  EXPECT_EQ(resolve(has, "/about"), "/about.html");
  // With no start page in the table, nothing is found for "/" and for unknown paths.
  EXPECT_EQ(resolve(has, "/"), std::nullopt);
  EXPECT_EQ(resolve(has, "/missing"), std::nullopt);
}

TEST(AssetsDecompress, RoundTrips) {
  std::mt19937 random(7);
  std::string noise(200000, '\0');
  for (auto& c : noise) {
    c = static_cast<char>(random());
  }
  for (const std::string& plain : {std::string(), std::string("<!doctype html><title>Quillory</title>"),
                                   std::string(100000, 'q'), noise}) {
    auto result = decompress(compress(plain));
    ASSERT_FALSE(result.is_error()) << plain.size() << ": " << result.error().description;
    EXPECT_EQ(result.value(), plain) << plain.size();
  }
}

TEST(AssetsDecompress, RefusesDamagedStreams) {
  const auto good = compress(std::string(5000, 'a') + "the end");
  auto truncated = good;
  // Half a stream lacks its end, and a valid stream with one extra byte after it must be refused
  // too.
  truncated.resize(good.size() / 2);
  auto trailing = good;
  trailing.push_back(0);
  std::vector<std::uint8_t> garbage(64, 0xff);
  const std::pair<const char*, std::vector<std::uint8_t>> cases[] = {
      {"empty", {}},
      {"truncated", truncated},
      {"trailing byte", trailing},
      {"garbage", garbage},
  };
  for (const auto& [name, bytes] : cases) {
    EXPECT_TRUE(decompress(bytes).is_error()) << name;
  }
}

TEST(AssetsContentType, ByExtension) {
  EXPECT_EQ(content_type("/index.html"), "text/html");
  EXPECT_EQ(content_type("/docs/index.html"), "text/html");
  EXPECT_EQ(content_type("/x.js"), "application/octet-stream");
  EXPECT_EQ(content_type("/html"), "application/octet-stream");
}

}  // namespace
}  // namespace shell::assets
