/*
 * Tests the updater's reading of update manifests: each text is parsed as JSON, read into a
 * Manifest, and its version and the download this build would pick are compared with what the case
 * expects. Manifest texts name x86_64 and are rewritten to the build's own ARCH before reading, so
 * the same cases pass on any machine. Further tests cover refused manifests, manifests with tens
 * of thousands of members, telling JSON from other text, and filling the placeholders of an
 * endpoint URL from the running version.
 */
#include "shell/updater/manifest.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "shell/updater/updater.h"

namespace shell::updater {
namespace {

// Joins the two steps a caller takes: text that is not JSON becomes an error here, before
// read_manifest sees it, so a refused case may fail at either stage and the tests do not need to
// know which.
Result<Manifest> read(std::string_view text) {
  std::optional<JsonDocument> document = parse_json(text);
  if (!document) return Error{"not JSON"};
  return read_manifest(*document);
}

// The bundle-type key is asked for first and the plain platform key second; ValidManifests shows
// the first winning when both are present and the second serving when it is alone.
const Download* download_for_this_build(const Manifest& manifest) {
  return manifest.find_download({platform_key_with_bundle_type(), platform_key()});
}

// Both keys are built from the build's ARCH; on an x86_64 build they are "linux-x86_64-app" and
// "linux-x86_64".
TEST(Manifest, PlatformKeysOfThisBuild) {
  EXPECT_EQ(platform_key_with_bundle_type(), std::string("linux-") + ARCH + "-app");
  EXPECT_EQ(platform_key(), std::string("linux-") + ARCH);
}

// Manifests are written for x86_64; on another machine "KEY" stands for
// that machine's architecture.
std::string for_this_build(std::string text) {
  // Searching again from at + 1 moves past each occurrence already replaced. Exactly six
  // characters, the length of "x86_64", are replaced by ARCH, so the rest of the text stays as
  // written; keys such as "linux-riscv64" are left alone.
  for (std::size_t at = text.find("x86_64"); at != std::string::npos; at = text.find("x86_64", at + 1)) {
    text.replace(at, 6, ARCH);
  }
  return text;
}

TEST(Manifest, ValidManifests) {
  struct Case {
    const char* text;
    const char* version;
    // The download this build picks; nullptr when none.
    const char* url;
  };
  // Cases run from plain "platforms" lookups, through the top-level download used when "platforms"
  // is absent, to version spellings and members that must be ignored.
  const Case cases[] = {
      {R"({"version": "1.2.3", "platforms": {"linux-x86_64-app": {"url": "https://a.example/app.tgz", "signature": "s"}}})",
       "1.2.3", "https://a.example/app.tgz"},
      // The bundle-type key is tried first.
      {R"({"version": "1.2.3", "platforms": {
            "linux-x86_64": {"url": "https://a.example/plain.tgz", "signature": "s"},
            "linux-x86_64-app": {"url": "https://a.example/app.tgz", "signature": "s"}}})",
       "1.2.3", "https://a.example/app.tgz"},
      // The second key alone serves.
      {R"({"version": "1.2.3", "platforms": {"linux-x86_64": {"url": "https://a.example/plain.tgz", "signature": "s"}}})",
       "1.2.3", "https://a.example/plain.tgz"},
      // Valid, but nothing for this build.
      {R"({"version": "1.2.3", "platforms": {"linux-riscv64": {"url": "https://a.example/r.tgz", "signature": "s"}}})",
       "1.2.3", nullptr},
      {R"({"version": "1.2.3", "platforms": {}})", "1.2.3", nullptr},
      // Without "platforms" the top-level download serves every key.
      {R"({"version": "1.2.3", "url": "https://a.example/any.tgz", "signature": "s"})", "1.2.3",
       "https://a.example/any.tgz"},
      // With "platforms" the top level is ignored, however it looks.
      {R"({"version": "1.2.3", "url": 5, "platforms": {"linux-x86_64-app": {"url": "https://a.example/app.tgz", "signature": "s"}}})",
       "1.2.3", "https://a.example/app.tgz"},
      // "name" in place of "version"; leading "v" characters are dropped.
      {R"({"name": "1.2.3", "url": "https://a.example/any.tgz", "signature": "s"})", "1.2.3",
       "https://a.example/any.tgz"},
      {R"({"version": "v1.2.3", "url": "https://a.example/any.tgz", "signature": "s"})", "1.2.3",
       "https://a.example/any.tgz"},
      {R"({"version": "vvv2.0.0-rc.1+build.5", "url": "https://a.example/any.tgz", "signature": "s"})",
       "2.0.0-rc.1+build.5", "https://a.example/any.tgz"},
      // Notes and dates: text, null or absent; unknown members are ignored.
      {R"({"version": "1.2.3", "notes": null, "pub_date": null, "url": "https://a.example/any.tgz", "signature": "s"})",
       "1.2.3", "https://a.example/any.tgz"},
      {R"({"version": "1.2.3", "notes": "Fixes", "pub_date": "2024-05-01T10:00:00+02:00", "extra": [1, {"a": 1, "a": 2}],
           "url": "https://a.example/any.tgz", "signature": "s"})",
       "1.2.3", "https://a.example/any.tgz"},
      // Other members of a platform entry are ignored.
      {R"({"version": "1.2.3", "platforms": {"linux-x86_64-app": {"url": "https://a.example/app.tgz", "signature": "s", "size": 9}}})",
       "1.2.3", "https://a.example/app.tgz"},
  };
  // For each case, reading must succeed, the version printed back must match, and an expected
  // download must carry the expected URL and the signature "s" that every case uses.
  for (const Case& c : cases) {
    std::string text = for_this_build(c.text);
    Result<Manifest> manifest = read(text);
    // An assertion rather than an expectation, because value() is used next and means nothing for
    // an error.
    ASSERT_FALSE(manifest.is_error()) << text << ": " << manifest.error().description;
    EXPECT_EQ(semver::to_string(manifest.value().version), c.version) << text;
    const Download* download = download_for_this_build(manifest.value());
    if (c.url == nullptr) {
      EXPECT_EQ(download, nullptr) << text;
    } else {
      ASSERT_NE(download, nullptr) << text;
      EXPECT_EQ(download->url, c.url) << text;
      EXPECT_EQ(download->signature, "s") << text;
    }
  }
}

// The date text is kept as given, its "Z" included, and the notes are kept as text.
TEST(Manifest, CarriesNotesAndDate) {
  Result<Manifest> manifest = read(
      R"({"version": "1.2.3", "notes": "Fixes", "pub_date": "2024-05-01T10:00:00Z", "url": "https://a.example/x", "signature": "s"})");
  ASSERT_FALSE(manifest.is_error());
  EXPECT_EQ(manifest.value().notes, "Fixes");
  EXPECT_EQ(manifest.value().pub_date, "2024-05-01T10:00:00Z");
}

// Each text must be refused. Versions must have exactly three numeric parts; only lower-case "v"
// prefixes are dropped, so "V1.2.3" and a bare "v" fail; "name" and "version" together count as
// two versions; dates need a time of day and must be text; a top-level download needs both members
// and an absolute URL.
TEST(Manifest, InvalidManifests) {
  const char* cases[] = {
      R"([])",
      R"("1.2.3")",
      R"({"url": "https://a.example/x", "signature": "s"})",
      R"({"version": "1.2", "url": "https://a.example/x", "signature": "s"})",
      R"({"version": "1.2.3.4", "url": "https://a.example/x", "signature": "s"})",
      R"({"version": "V1.2.3", "url": "https://a.example/x", "signature": "s"})",
      R"({"version": "v", "url": "https://a.example/x", "signature": "s"})",
      R"({"version": 123, "url": "https://a.example/x", "signature": "s"})",
      R"({"version": null, "url": "https://a.example/x", "signature": "s"})",
      R"({"version": "1.2.3", "name": "1.2.3", "url": "https://a.example/x", "signature": "s"})",
      R"({"version": "1.2.3", "version": "1.2.3", "url": "https://a.example/x", "signature": "s"})",
      R"({"version": "1.2.3", "notes": 5, "url": "https://a.example/x", "signature": "s"})",
      R"({"version": "1.2.3", "pub_date": "yesterday", "url": "https://a.example/x", "signature": "s"})",
      R"({"version": "1.2.3", "pub_date": "2024-05-01", "url": "https://a.example/x", "signature": "s"})",
      R"({"version": "1.2.3", "pub_date": 1714557600, "url": "https://a.example/x", "signature": "s"})",
      // Without "platforms", the top-level download is required and checked.
      R"({"version": "1.2.3"})",
      R"({"version": "1.2.3", "url": "https://a.example/x"})",
      R"({"version": "1.2.3", "signature": "s"})",
      R"({"version": "1.2.3", "url": "/relative/x", "signature": "s"})",
      R"({"version": "1.2.3", "url": "https://a.example/x", "signature": 5})",
      // A broken entry under any key breaks the whole manifest.
      R"({"version": "1.2.3", "platforms": []})",
      R"({"version": "1.2.3", "platforms": null})",
      R"({"version": "1.2.3", "platforms": {"linux-x86_64-app": {"url": "https://a.example/x", "signature": "s"},
                                            "windows-x86_64": {"url": "https://a.example/w"}}})",
      R"({"version": "1.2.3", "platforms": {"linux-x86_64-app": {"url": "https://a.example/x", "signature": "s"},
                                            "darwin-aarch64": {"signature": "s"}}})",
      R"({"version": "1.2.3", "platforms": {"other": "https://a.example/x"}})",
      R"({"version": "1.2.3", "platforms": {"other": {"url": "no url", "signature": "s"}}})",
      // Members given twice in the manifest, "platforms" or an entry.
      R"({"version": "1.2.3", "platforms": {"linux-x86_64-app": {"url": "https://a.example/x", "signature": "s"},
                                            "linux-x86_64-app": {"url": "https://a.example/y", "signature": "s"}}})",
      R"({"version": "1.2.3", "platforms": {"linux-x86_64-app": {"url": "https://a.example/x", "url": "https://a.example/y", "signature": "s"}}})",
      R"({"version": "1.2.3", "url": "https://a.example/x", "signature": "s", "signature": "t"})",
  };
  // The same architecture rewrite as in the valid cases puts the well-formed entries under this
  // build's own keys, so the broken part alone must be the reason for each refusal.
  for (const char* text : cases) {
    EXPECT_TRUE(read(for_this_build(text)).is_error()) << text;
  }
}

// Manifests with tens of thousands of members, the kind a hostile or broken
// server could send: duplicates are still found wherever they sit, and
// members with objects as values (which once made reading take time that
// grew with the square of their number) are read and ignored.
TEST(Manifest, ReadsManifestsWithManyMembers) {
  // Keys such as "m00000" to "m39999" are all different, so the only duplicates in a case are the
  // ones placed on purpose.
  constexpr int MEMBERS = 40000;
  const std::string entry = R"({"url": "https://a.example/x", "signature": "s"})";
  // Every piece starts with ", ", so the padding can follow any member directly; the 64-byte
  // buffer holds the longest format with a five-digit number.
  auto padding = [&](const char* format) {
    std::string text;
    char member[64];
    for (int i = 0; i < MEMBERS; ++i) {
      (void)std::snprintf(member, sizeof member, format, i);
      text += member;
    }
    return text;
  };
  // The "platforms" object is left open after this build's entry, so a case either closes it at
  // once with "}" and pads the top level, or pads inside it and closes both objects with "}}".
  const std::string platforms = R"("platforms": {")" + platform_key_with_bundle_type() + R"(": )" + entry;
  struct Case {
    const char* what;
    std::string text;
    bool valid;
  };
  // The first three cases pad the manifest's top level and the last two pad "platforms"; in each
  // pair the planted duplicate comes after all the padding.
  const Case cases[] = {
      {"ignored members holding objects",
       R"({"version": "1.2.3", )" + platforms + "}" + padding(R"(, "m%05d": {"a": [1, {}]})") + "}", true},
      {"ignored members holding duplicates of their own",
       R"({"version": "1.2.3", )" + platforms + "}" + padding(R"(, "m%05d": {"a": 1, "a": 2})") + "}", true},
      {"a duplicate version after them",
       R"({"version": "1.2.3", )" + platforms + "}" + padding(R"(, "m%05d": {})") +
           R"(, "version": "9.0.0"})",
       false},
      {"platform entries",
       R"({"version": "1.2.3", )" + platforms +
           padding(R"(, "p%05d": {"url": "https://a.example/x", "signature": "s"})") + "}}",
       true},
      {"a duplicate platform entry after them",
       R"({"version": "1.2.3", )" + platforms +
           padding(R"(, "p%05d": {"url": "https://a.example/x", "signature": "s"})") + ", \"" +
           platform_key_with_bundle_type() + "\": " + entry + "}}",
       false},
  };
  // A manifest that reads must still give this build the entry placed first in "platforms",
  // whatever follows it.
  for (const Case& c : cases) {
    Result<Manifest> manifest = read(c.text);
    // The error's description is shown only when there is one, to tell why a manifest meant to be
    // valid was refused.
    EXPECT_EQ(!manifest.is_error(), c.valid)
        << c.what << (manifest.is_error() ? ": " + manifest.error().description : "");
    if (!manifest.is_error()) {
      const Download* download = download_for_this_build(manifest.value());
      ASSERT_NE(download, nullptr) << c.what;
      EXPECT_EQ(download->url, "https://a.example/x") << c.what;
    }
  }
}

// Refused: empty text, an unclosed object, markup, a trailing comma and a byte that is not UTF-8.
// "null" is accepted as JSON, though read_manifest would then refuse it, and whitespace around a
// value is allowed.
TEST(Manifest, TellsJsonFromNonJson) {
  for (const char* text : {"", "{", "<html></html>", "{\"version\": \"1.2.3\",}", "\xFF"}) {
    EXPECT_FALSE(parse_json(text)) << text;
  }
  EXPECT_TRUE(parse_json("null"));
  EXPECT_TRUE(parse_json(" {\"a\": [1, 2]} "));
}

TEST(Manifest, FillsEndpointTemplatesInOrder) {
  // A version with pre-release and build parts shows how the "+" is written into a URL: as "%2B",
  // while the rest passes unchanged.
  semver::Version current = *semver::parse("1.0.0-rc.1+build.7");
  struct Case {
    const char* endpoint;
    std::string url;
  };
  std::string arch = ARCH;
  // Placeholders are filled whether written with plain braces or percent-encoded as "%7B%7B" and
  // "%7D%7D", in the path and in the query; target becomes "linux" and bundle_type "app", and an
  // endpoint without placeholders comes back as given.
  const Case cases[] = {
      {"https://a.example/updates/desktop.json", "https://a.example/updates/desktop.json"},
      {"https://a.example/{{target}}/{{arch}}/{{bundle_type}}/{{current_version}}",
       "https://a.example/linux/" + arch + "/app/1.0.0-rc.1%2Bbuild.7"},
      {"https://a.example/"
       "%7B%7Btarget%7D%7D-%7B%7Barch%7D%7D?v=%7B%7Bcurrent_version%7D%7D&t=%7B%7Bbundle_type%7D%7D",
       "https://a.example/linux-" + arch + "?v=1.0.0-rc.1%2Bbuild.7&t=app"},
      // Each placeholder is replaced wherever it occurs.
      {"https://a.example/{{target}}/{{target}}", "https://a.example/linux/linux"},
  };
  for (const Case& c : cases) EXPECT_EQ(fill_endpoint(c.endpoint, current), c.url) << c.endpoint;
}

}  // namespace
}  // namespace shell::updater
