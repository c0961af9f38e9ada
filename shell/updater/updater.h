// The updater: asks the update server for a newer release and puts a signed
// update package in place of the installed bundle.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "shell/common/result.h"
#include "shell/semver/semver.h"
#include "shell/updater/bundle.h"
#include "shell/updater/http.h"
#include "shell/updater/settings.h"

namespace shell::updater {

// What this build is, as update manifests name platforms.
inline constexpr char TARGET[] = "linux";
#if defined(__x86_64__)
inline constexpr char ARCH[] = "x86_64";
#elif defined(__aarch64__)
inline constexpr char ARCH[] = "aarch64";
#else
#error "the updater knows no platform key for this architecture"
#endif
inline constexpr char BUNDLE_TYPE[] = "app";

struct UpdaterConfig {
  Settings settings;
  semver::Version current_version;
  // The running executable; empty means running_executable().
  std::filesystem::path executable_path;
  // Test builds only: a PEM file of certificates trusted besides the
  // system's. Empty in releases.
  std::string extra_ca_file;
  // How long a transfer may receive nothing; shorter only in tests.
  std::chrono::seconds stall_limit = STALL_LIMIT;
};

// A newer release, found by find_update, and all install_update needs.
struct AvailableUpdate {
  // The announced version in normal form.
  std::string version;
  semver::Version current_version;
  std::string download_url;
  // Base64 of the minisign signature file.
  std::string signature;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  Settings settings;
  std::filesystem::path bundle_path;
  std::string extra_ca_file;
  std::chrono::seconds stall_limit = STALL_LIMIT;
};

using FinishCallback = std::function<void()>;

class Updater {
 public:
  // Asks the endpoints in turn for the manifest: nothing when there is no
  // newer release (or a server answers 204), the release otherwise.
  Result<std::optional<AvailableUpdate>> find_update() const;

  const std::filesystem::path& bundle_path() const { return bundle_path_; }

 private:
  friend Result<Updater> make_updater(UpdaterConfig config);
  Updater(UpdaterConfig config, std::filesystem::path bundle_path)
      : config_(std::move(config)), bundle_path_(std::move(bundle_path)) {}

  UpdaterConfig config_;
  std::filesystem::path bundle_path_;
};

// The bundle is the executable's folder; it must carry BUNDLE_MARKER. Each
// update run starts here, so this is also where the working folders that an
// earlier, interrupted run left beside the bundle are removed.
Result<Updater> make_updater(UpdaterConfig config);

// The platform keys tried in order: target-arch-bundle type, target-arch.
const std::string& platform_key_with_bundle_type();
const std::string& platform_key();

// Fills the "{{current_version}}", "{{target}}", "{{arch}}" and
// "{{bundle_type}}" placeholders of an endpoint, percent-encoded forms first.
std::string fill_endpoint(std::string_view endpoint, const semver::Version& current_version);

// Downloads the package, checks its signature against the settings' key
// and puts it in place of the bundle. `on_chunk` is called after each
// received piece, `on_finish` once the download is whole. Nothing on disk
// changes unless the signature verifies.
Result<void> install_update(const AvailableUpdate& update, const ChunkCallback& on_chunk,
                            const FinishCallback& on_finish);

// The signature check alone: `package` against `update`'s signature, the
// settings' key and the signed-version rule.
Result<void> verify_package(const AvailableUpdate& update, std::span<const std::uint8_t> package);

// The same from its parts: `signature_text` is base64 of the signature
// file, `public_key` base64 of the public-key file, and `version` the
// version the manifest announced.
Result<void> verify_signature(std::string_view public_key, std::string_view signature_text,
                              std::string_view version, bool require_signed_version,
                              std::span<const std::uint8_t> package);

}  // namespace shell::updater
