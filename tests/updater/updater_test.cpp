// The updater end to end: a real HTTPS server on 127.0.0.1, packages and
// signatures made by scripts/make-update and minisign, real bundles in
// private folders.
#include "shell/updater/updater.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "shell/updater/http.h"

#include "support.h"

namespace shell::updater {
namespace {

using nlohmann::json;
using testing::TempFolder;

// The server, the folder it serves and two key pairs are made once for the whole suite, because
// each of them runs external programs. Each test gets its own TempFolder holding a fresh bundle.
class UpdaterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // These are deleted in TearDownTestSuite in reverse order, so the server stops before the
    // folder it serves is removed.
    shared_ = new TempFolder;
    std::filesystem::create_directories(*shared_ / "www");
    server_ = new testing::HttpsServer(*shared_ / "www");
    // Both key pairs live in the shared folder. Only key_ is put in the settings, so other_key_
    // signs with a key the updater does not trust.
    key_ = new testing::KeyPair(testing::make_key_pair(shared_->path(), "release"));
    other_key_ = new testing::KeyPair(testing::make_key_pair(shared_->path(), "other"));
  }
  static void TearDownTestSuite() {
    delete other_key_;
    delete key_;
    delete server_;
    delete shared_;
  }

  // bundle_ lies alone under apps/, so its parent folder holds only the bundle, which
  // BadDownloadsChangeNothing counts on.
  void SetUp() override {
    bundle_ = dir_ / "apps" / "quillory";
    testing::make_bundle(bundle_, "old version");
    // The bundle as it was before any update, for tests that expect nothing to change.
    old_files_ = testing::snapshot(bundle_);
  }

  // Publishes a release made by scripts/make-update under /<name>/ and
  // returns it; the new bundle's files are in new_files_.
  testing::Package publish(const std::string& name, const std::string& version, bool legacy = false) {
    // Each release is built in its own folder and published under www/<name>, so tests and cases
    // share no packages.
    std::filesystem::path release = dir_ / ("release-" + name) / "quillory";
    testing::make_bundle(release, "version " + version);
    new_files_ = testing::snapshot(release);
    // The package URLs written into the manifest point at /<name> on the test server.
    return testing::make_update(release, version, *key_, www() / name, server_->url("/" + name), legacy);
  }

  static std::filesystem::path www() { return *shared_ / "www"; }
  // The running server picks up files written under www() at the same relative path without a
  // restart.
  static void serve(const std::string& path, const std::string& content) {
    testing::write_file(www() / path, content);
  }

  // The config trusts key_, adds the test authority as an extra trust root, and puts the
  // executable inside bundle_, so the updater works on this test's bundle.
  UpdaterConfig config(std::vector<std::string> endpoints, const std::string& current = "0.1.2") const {
    UpdaterConfig config;
    config.settings.endpoints = std::move(endpoints);
    config.settings.pubkey = key_->public_key;
    // The parse result is dereferenced unchecked, so current must be a valid version string.
    config.current_version = *semver::parse(current);
    config.executable_path = bundle_ / "quillory";
    config.extra_ca_file = server_->ca_file().string();
    config.stall_limit = stall_limit_;
    return config;
  }

  // Returns either make_updater's error or find_update's result, so a failure to build the updater
  // and a failed search look alike to the caller.
  Result<std::optional<AvailableUpdate>> find(std::vector<std::string> endpoints,
                                              const std::string& current = "0.1.2") {
    Result<Updater> updater = make_updater(config(std::move(endpoints), current));
    if (updater.is_error()) return updater.release_error();
    return updater.value().find_update();
  }

  static inline TempFolder* shared_ = nullptr;
  static inline testing::HttpsServer* server_ = nullptr;
  static inline testing::KeyPair* key_ = nullptr;
  static inline testing::KeyPair* other_key_ = nullptr;

  TempFolder dir_;
  std::filesystem::path bundle_;
  // What config() gives the updater; the program's own unless a test
  // shortens it.
  std::chrono::seconds stall_limit_ = STALL_LIMIT;
  std::vector<std::pair<std::string, std::string>> old_files_;
  std::vector<std::pair<std::string, std::string>> new_files_;
};

// A minimal manifest with one platform entry, by default the one for this Linux architecture with
// the -app suffix. Its package URL uses the same unreachable port 1 as the tests, so such a
// manifest serves for finding only, never for downloading.
std::string manifest(const std::string& version,
                     const std::string& key = std::string("linux-") + ARCH + "-app") {
  return json{{"version", version},
              {"platforms", {{key, {{"url", "https://127.0.0.1:1/p.tar.gz"}, {"signature", "c2ln"}}}}}}
      .dump();
}

TEST_F(UpdaterTest, FindsReleasesAcrossEndpoints) {
  serve("find/newer.json", manifest("v1.0.0"));
  serve("find/same.json", manifest("0.1.2"));
  serve("find/older.json", manifest("0.1.1"));
  serve("find/build.json", manifest("0.1.2+1"));
  serve("find/invalid.json", R"({"version": "1.0"})");
  serve("find/not-json.txt", "<html>");
  serve("find/other-arch-newer.json", manifest("1.0.0", "linux-riscv64"));
  serve("find/other-arch-older.json", manifest("0.0.1", "linux-riscv64"));
  // A manifest at exactly the size limit, and one a byte over it.
  constexpr std::size_t LIMIT = std::size_t{1024} * 1024;
  json padded = json::parse(manifest("1.0.0"));
  padded["notes"] = "";
  padded["notes"] = std::string(LIMIT - padded.dump().size(), 'n');
  serve("find/at-limit.json", padded.dump());
  // One trailing space makes the body one byte over the limit while it stays valid JSON, so only
  // its size can fail it.
  serve("find/over-limit.json", padded.dump() + " ");

  // Nothing is success without an update, Update is success with one, and Fails is an error.
  enum Expect { Nothing, Update, Fails };
  struct Case {
    std::vector<std::string> paths;
    Expect expect;
  };
  const std::string unreachable = "https://127.0.0.1:1/find/newer.json";
  // Endpoints are tried in order. A 500, an unreachable host, an invalid manifest or eleven
  // redirects let a later endpoint still give the update, and ten redirects and a 201 still count
  // as success. A leading v on the version is accepted, and an empty endpoint list fails.
  const Case cases[] = {
      {{"/find/newer.json"}, Update},
      {{"/find/same.json"}, Nothing},
      {{"/find/older.json"}, Nothing},
      {{"/find/build.json"}, Update},  // 0.1.2+1 is newer than 0.1.2
      {{"/status/204/find/newer.json"}, Nothing},
      {{"/status/204/find/newer.json", "/find/newer.json"}, Nothing},
      {{"/find/missing.json"}, Fails},
      {{}, Fails},
      {{"/status/500/find/newer.json", "/find/newer.json"}, Update},
      {{"/status/201/find/newer.json"}, Update},
      {{"/redirect/3/find/newer.json"}, Update},
      {{"/redirect/10/find/newer.json"}, Update},
      {{"/redirect/11/find/newer.json"}, Fails},
      {{"/redirect/11/find/newer.json", "/find/newer.json"}, Update},
      {{unreachable, "/find/newer.json"}, Update},
      {{unreachable}, Fails},
      {{"/find/invalid.json"}, Fails},
      {{"/find/invalid.json", "/find/newer.json"}, Update},
      // A remembered failure outlives an endpoint that answers 404...
      {{"/find/invalid.json", "/find/missing.json"}, Fails},
      {{unreachable, "/find/missing.json"}, Fails},
      // ...but a 204 ends the search with nothing.
      {{"/find/invalid.json", "/status/204/find/newer.json"}, Nothing},
      // A body that is not JSON, or that cannot be read whole, ends the
      // search at once.
      {{"/find/not-json.txt", "/find/newer.json"}, Fails},
      {{"/truncated/find/newer.json", "/find/newer.json"}, Fails},
      // No entry for this platform fails even when nothing is newer.
      {{"/find/other-arch-newer.json"}, Fails},
      {{"/find/other-arch-older.json"}, Fails},
      // Redirects stay on https: one to plain http fails like a failed
      // request, even though the same manifest is served there.
      {{"/redirect-to/" + server_->url("/find/newer.json")}, Update},
      {{"/redirect-to/" + server_->plain_url("/find/newer.json")}, Fails},
      {{"/redirect-to/" + server_->plain_url("/find/newer.json"), "/find/newer.json"}, Update},
      // A manifest over the size limit is refused, and one that never
      // ends is not read for ever.
      {{"/find/at-limit.json"}, Update},
      {{"/find/over-limit.json", "/find/newer.json"}, Fails},
      {{"/endless", "/find/newer.json"}, Fails},
  };
  for (const Case& c : cases) {
    std::vector<std::string> endpoints;
    std::string label;
    for (const std::string& path : c.paths) {
      // Paths become URLs on the test server; entries that already start with https: are used as
      // written.
      endpoints.push_back(path.starts_with("https:") ? path : server_->url(path));
      label += path + " ";
    }
    Result<std::optional<AvailableUpdate>> found = find(endpoints);
    switch (c.expect) {
      case Nothing:
        // ASSERT ends the whole test at the first such case, so the cases after it do not run.
        ASSERT_FALSE(found.is_error()) << label << found.error().description;
        EXPECT_FALSE(found.value().has_value()) << label;
        break;
      case Update:
        ASSERT_FALSE(found.is_error()) << label << found.error().description;
        EXPECT_TRUE(found.value().has_value()) << label;
        break;
      case Fails:
        EXPECT_TRUE(found.is_error()) << label;
        break;
    }
  }
}

TEST_F(UpdaterTest, AvailableUpdateCarriesTheRelease) {
  // This manifest has no platforms map and carries url and signature at the top level. With no
  // version field, the version comes from name and loses its leading vv, while the pre-release and
  // build parts are kept.
  serve("carry/m.json", json{{"name", "vv2.0.0-rc.1+b.7"},
                             {"notes", "Fixes"},
                             {"pub_date", "2024-05-01T10:00:00Z"},
                             {"url", "https://127.0.0.1:1/any.tar.gz"},
                             {"signature", "c2ln"}}
                            .dump());
  auto found = find({server_->url("/carry/m.json")});
  ASSERT_FALSE(found.is_error()) << found.error().description;
  ASSERT_TRUE(found.value().has_value());
  const AvailableUpdate& update = *found.value();
  EXPECT_EQ(update.version, "2.0.0-rc.1+b.7");
  EXPECT_EQ(semver::to_string(update.current_version), "0.1.2");
  EXPECT_EQ(update.download_url, "https://127.0.0.1:1/any.tar.gz");
  EXPECT_EQ(update.signature, "c2ln");
  EXPECT_EQ(update.notes, "Fixes");
  EXPECT_EQ(update.pub_date, "2024-05-01T10:00:00Z");
  // bundle_path is the folder that holds the configured executable.
  EXPECT_EQ(update.bundle_path, bundle_);
}

TEST_F(UpdaterTest, DowngradesOnlyWhenAllowed) {
  serve("down/older.json", manifest("0.1.1"));
  serve("down/same.json", manifest("0.1.2"));
  UpdaterConfig allowing = config({server_->url("/down/older.json")});
  allowing.settings.allow_downgrades = true;
  // value() is unchecked because bundle_ carries the mark, so make_updater succeeds.
  auto found = make_updater(allowing).value().find_update();
  ASSERT_FALSE(found.is_error());
  ASSERT_TRUE(found.value().has_value());
  EXPECT_EQ(found.value()->version, "0.1.1");

  // With downgrades allowed, the same version is still not offered.
  allowing.settings.endpoints = {server_->url("/down/same.json")};
  found = make_updater(allowing).value().find_update();
  ASSERT_FALSE(found.is_error());
  EXPECT_FALSE(found.value().has_value());
}

TEST_F(UpdaterTest, FillsTheEndpointTemplate) {
  // Shows how the template is filled: target, arch and bundle_type become linux, ARCH and app, and
  // the + in 0.1.2-rc.1+b is sent URL-encoded as %2B.
  serve("tpl/linux/" + std::string(ARCH) + "/app/0.1.2-rc.1%2Bb/m.json", manifest("1.0.0"));
  auto found = find({server_->url("/tpl/{{target}}/{{arch}}/{{bundle_type}}/{{current_version}}/m.json")},
                    "0.1.2-rc.1+b");
  ASSERT_FALSE(found.is_error()) << found.error().description;
  EXPECT_TRUE(found.value().has_value());

  // A template that does not make a URL is an error.
  auto broken = find({"https://[::1/{{target}}"});
  EXPECT_TRUE(broken.is_error());
}

TEST_F(UpdaterTest, SendsOnlyItsOwnHeaders) {
  testing::Package package = publish("headers", "1.0.0");
  auto found = find({server_->url("/headers/desktop.json")});
  ASSERT_FALSE(found.is_error()) << found.error().description;
  ASSERT_TRUE(found.value().has_value());
  ASSERT_FALSE(install_update(*found.value(), {}, {}).is_error());

  // The request log is shared by the whole suite, so only this test's /headers/ requests are kept:
  // the manifest request and the package request.
  std::vector<json> requests;
  for (const std::string& line : server_->requests()) {
    json request = json::parse(line);
    if (request["path"].get<std::string>().starts_with("/headers/")) requests.push_back(request);
  }
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["path"], "/headers/desktop.json");
  EXPECT_EQ(requests[0]["headers"]["Accept"], "application/json");
  EXPECT_EQ(requests[1]["headers"]["Accept"], "application/octet-stream");
  for (const json& request : requests) {
    // The User-Agent ends in the current version 0.1.2, not the 1.0.0 being installed.
    EXPECT_EQ(request["headers"]["User-Agent"], "quillory-updater/0.1.2");
    std::set<std::string> names;
    for (const auto& [name, value] : request["headers"].items()) names.insert(name);
    // Header names are compared as a set, so any header beyond these three fails the test.
    EXPECT_EQ(names, (std::set<std::string>{"Host", "User-Agent", "Accept"})) << request.dump();
  }
}

TEST_F(UpdaterTest, InstallsSignedPackages) {
  for (bool legacy : {false, true}) {
    // SetUp is called again by hand so that the second pass starts from a rewritten old bundle
    // rather than the one the first pass replaced.
    SetUp();
    std::string name = legacy ? "install-legacy" : "install";
    testing::Package package = publish(name, "1.0.0", legacy);
    auto found = find({server_->url("/" + name + "/desktop.json")});
    ASSERT_FALSE(found.is_error()) << found.error().description;
    ASSERT_TRUE(found.value().has_value());

    std::uint64_t received = 0;
    std::optional<std::uint64_t> total;
    int finished = 0;
    Result<void> installed = install_update(
        *found.value(),
        [&](std::size_t chunk, std::optional<std::uint64_t> announced) {
          EXPECT_EQ(finished, 0) << "a chunk after the end";
          received += chunk;
          total = announced;
        },
        [&] { ++finished; });
    ASSERT_FALSE(installed.is_error()) << name << ": " << installed.error().description;
    std::uint64_t size = std::filesystem::file_size(package.file);
    // The chunks add up to the package file's size, and the last announced total equals that size.
    EXPECT_EQ(received, size) << name;
    EXPECT_EQ(total, size) << name;
    EXPECT_EQ(finished, 1) << name;
    // The whole bundle, executable and library included, matches the new release.
    EXPECT_EQ(testing::snapshot(bundle_), new_files_) << name;
  }
}

TEST_F(UpdaterTest, BadDownloadsChangeNothing) {
  testing::Package package = publish("bad", "1.0.0");
  std::vector<std::uint8_t> bytes = testing::read_bytes(package.file);
  // XOR with 0x01 flips the lowest bit of the middle byte and keeps the length.
  bytes[bytes.size() / 2] ^= 0x01;
  testing::write_file(www() / "bad" / "flipped.tar.gz", std::string(bytes.begin(), bytes.end()));
  // The other key signs with a correct version comment, so only the key is wrong.
  std::string other_key_signature = testing::sign(*other_key_, package.file, "timestamp:1\tversion:1.0.0");
  // The trusted key signs the right bytes, but the trusted comment names 1.0.1 while the manifest
  // says 1.0.0.
  std::string wrong_version_signature = testing::sign(*key_, package.file, "timestamp:1\tversion:1.0.1");
  std::string package_path = "/bad/" + package.file.filename().string();

  struct Case {
    const char* what;
    std::string path;
    std::string signature;
  };
  const Case cases[] = {
      {"another key", package_path, other_key_signature},
      {"a flipped byte", "/bad/flipped.tar.gz", package.signature},
      {"signed for another version", package_path, wrong_version_signature},
      {"garbage signature", package_path, "bm90IGEgc2lnbmF0dXJl"},
      {"not base64", package_path, "%%%"},
      {"status 404", "/bad/missing.tar.gz", package.signature},
      {"status 500", "/status/500" + package_path, package.signature},
      {"cut short", "/truncated" + package_path, package.signature},
      {"redirected to plain http", "/redirect-to/" + server_->plain_url(package_path), package.signature},
  };
  for (const Case& c : cases) {
    auto found = find({server_->url("/bad/desktop.json")});
    // Each case starts from a fresh find, so only the URL and signature differ from the real
    // update.
    ASSERT_FALSE(found.is_error() || !found.value()) << c.what;
    AvailableUpdate update = *found.value();
    update.download_url = server_->url(c.path);
    update.signature = c.signature;
    int finished = 0;
    Result<void> installed = install_update(update, {}, [&] { ++finished; });
    EXPECT_TRUE(installed.is_error()) << c.what;
    EXPECT_EQ(testing::snapshot(bundle_), old_files_) << c.what;
    // The parent of bundle_ must still hold only the bundle, so no temporary folder is left beside
    // it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(bundle_.parent_path()),
                            std::filesystem::directory_iterator()),
              1)
        << c.what << ": something was left beside the bundle";
  }
}

// Servers that stop sending: each transfer fails once it has received
// nothing for the stall limit (shortened here from the program's minute),
// so that a later run can try again. The update that find_update gives
// carries the shorter limit on to the download: each failure comes well
// before the program's minute.
TEST_F(UpdaterTest, StalledTransfersFail) {
  // Only the servers that stall get the short limit. The working server
  // keeps the program's own limit: on a busy machine its TLS handshake alone
  // can take longer than a second, and that is no stall.
  constexpr std::chrono::seconds SHORT_LIMIT{1};
  // Accepts TCP connections and never answers, so a client waits inside its TLS handshake.
  testing::SilentListener listener;
  testing::Package package = publish("stall", "1.0.0");
  std::string package_path = "/stall/" + package.file.filename().string();

  // config() reads stall_limit_, so the finds below get one second.
  stall_limit_ = SHORT_LIMIT;
  for (const std::string& url : {server_->url("/stalled/stall/desktop.json"),
                                 server_->url("/silent/stall/desktop.json"), listener.url("/desktop.json")}) {
    auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(find({url}).is_error()) << url;
    // Finishing in under half of the program's limit shows that the short limit was applied, not
    // the default.
    EXPECT_LT(std::chrono::steady_clock::now() - started, STALL_LIMIT / 2) << url;
  }

  // Restored so that finding the real manifest runs under the program's own limit.
  stall_limit_ = STALL_LIMIT;
  auto found = find({server_->url("/stall/desktop.json")});
  ASSERT_FALSE(found.is_error() || !found.value());
  for (const std::string& url : {server_->url("/stalled" + package_path),
                                 server_->url("/silent" + package_path), listener.url(package_path)}) {
    // Each URL gets a fresh copy of the found update, carrying the short limit and that URL.
    AvailableUpdate update = *found.value();
    update.stall_limit = SHORT_LIMIT;
    update.download_url = url;
    auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(install_update(update, {}, {}).is_error()) << url;
    EXPECT_LT(std::chrono::steady_clock::now() - started, STALL_LIMIT / 2) << url;
    EXPECT_EQ(testing::snapshot(bundle_), old_files_) << url;
  }
}

TEST_F(UpdaterTest, ChecksTheSignedVersion) {
  std::filesystem::path file = dir_ / "package.bin";
  testing::write_file(file, "package content");
  struct Case {
    const char* comment;
    const char* announced;
    bool require_signed_version;
    bool accepted;
  };
  // Trusted comments are fields separated by tabs. A version field is compared with the announced
  // version after a leading v is dropped, and build parts count. A comment with no version field
  // is accepted unless require_signed_version is set.
  const Case cases[] = {
      {"timestamp:1\tversion:1.0.0", "1.0.0", false, true},
      {"timestamp:1\tversion:v1.0.0", "1.0.0", false, true},
      {"version:1.0.0+b", "1.0.0+b", false, true},
      {"version:1.0.0+b", "1.0.0", false, false},  // build parts differ
      {"version:1.0.1", "1.0.0", false, false},
      {"version:1.0.0\tversion:2.0.0", "1.0.0", false, true},  // the first field counts
      {"timestamp:1\tfile:a.tar.gz", "1.0.0", false, true},    // no version named
      {"timestamp:1\tfile:a.tar.gz", "1.0.0", true, false},
      {"version:latest", "1.0.0", false, false},  // not a version: compared as text
      {"version:", "1.0.0", false, false},
  };
  for (const Case& c : cases) {
    // A bare update built by hand; no server or bundle is involved.
    AvailableUpdate update;
    update.version = c.announced;
    update.settings.pubkey = key_->public_key;
    update.settings.require_signed_version = c.require_signed_version;
    update.signature = testing::sign(*key_, file, c.comment);
    // The bytes are the same file that was signed, so only the trusted comment decides the result.
    Result<void> verified = verify_package(update, testing::read_bytes(file));
    EXPECT_EQ(!verified.is_error(), c.accepted) << c.comment << " for " << c.announced;
  }
}

TEST_F(UpdaterTest, ReplacesOnlyMarkedBundles) {
  // A program copied into a shared folder: no mark, no updater.
  std::filesystem::remove(bundle_ / BUNDLE_MARKER);
  // Without the mark, make_updater refuses.
  EXPECT_TRUE(make_updater(config({server_->url("/x.json")})).is_error());

  // A mark removed between finding and installing.
  testing::write_file(bundle_ / BUNDLE_MARKER, "app.quillory.desktop\n");
  publish("mark", "1.0.0");
  auto found = find({server_->url("/mark/desktop.json")});
  ASSERT_FALSE(found.is_error() || !found.value());
  // install_update checks the mark again, and with the mark gone it refuses before changing
  // anything.
  std::filesystem::remove(bundle_ / BUNDLE_MARKER);
  auto before = testing::snapshot(bundle_);
  EXPECT_TRUE(install_update(*found.value(), {}, {}).is_error());
  EXPECT_EQ(testing::snapshot(bundle_), before);

  // A mark that is a folder is no mark.
  std::filesystem::create_directory(bundle_ / BUNDLE_MARKER);
  EXPECT_TRUE(make_updater(config({server_->url("/x.json")})).is_error());
}

TEST_F(UpdaterTest, EachRunFirstRemovesLeftovers) {
  // make_updater removes a folder beside the bundle that is named like an unfinished update, and
  // leaves the bundle itself untouched.
  std::filesystem::path leftover = bundle_.parent_path() / ".quillory-update-new-Ab12Cd";
  testing::make_bundle(leftover, "half unpacked");
  ASSERT_FALSE(make_updater(config({server_->url("/x.json")})).is_error());
  EXPECT_FALSE(std::filesystem::exists(leftover));
  EXPECT_EQ(testing::snapshot(bundle_), old_files_);
}

TEST_F(UpdaterTest, FindsTheRunningExecutableByDefault) {
  UpdaterConfig defaults = config({});
  // With executable_path cleared, the updater falls back to the running executable, here the test
  // program.
  defaults.executable_path.clear();
  // The test program's folder has no mark.
  Result<Updater> updater = make_updater(defaults);
  ASSERT_TRUE(updater.is_error());
  std::filesystem::path own_folder = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  // The error must name the folder of /proc/self/exe, which has no mark.
  EXPECT_NE(updater.error().description.find(own_folder.string()), std::string::npos)
      << updater.error().description;
}

TEST_F(UpdaterTest, ChecksServerCertificates) {
  serve("tls/m.json", manifest("1.0.0"));
  std::string url = server_->url("/tls/m.json");
  std::string by_name = url;
  // 9 is the length of 127.0.0.1.
  by_name.replace(by_name.find("127.0.0.1"), 9, "localhost");  // the certificate names 127.0.0.1 only

  struct Case {
    const char* what;
    std::string url;
    bool trust_test_ca;
    bool accept_invalid_certs;
    bool accept_invalid_hostnames;
    bool works;
  };
  // Accepting invalid certificates alone lets an unknown authority through, but accepting invalid
  // host names does not, as the last case shows.
  const Case cases[] = {
      {"trusted", url, true, false, false, true},
      {"unknown authority", url, false, false, false, false},
      {"unknown authority accepted", url, false, true, false, true},
      {"other host name", by_name, true, false, false, false},
      {"other host name accepted", by_name, true, false, true, true},
      {"other host name, unknown authority, names accepted", by_name, false, false, true, false},
  };
  for (const Case& c : cases) {
    UpdaterConfig settings = config({c.url});
    // Clearing extra_ca_file means the test authority is not added to the trust roots.
    if (!c.trust_test_ca) settings.extra_ca_file.clear();
    settings.settings.dangerous_accept_invalid_certs = c.accept_invalid_certs;
    settings.settings.dangerous_accept_invalid_hostnames = c.accept_invalid_hostnames;
    // value() is unchecked because bundle_ is marked, so make_updater succeeds.
    auto found = make_updater(settings).value().find_update();
    EXPECT_EQ(!found.is_error(), c.works)
        << c.what << (found.is_error() ? ": " + found.error().description : "");
  }
}

}  // namespace
}  // namespace shell::updater
