// The update manifest that the update server publishes: the announced
// release and where each platform's package and signature are.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/common/result.h"
#include "shell/semver/semver.h"

namespace shell::updater {

struct Download {
  std::string url;
  // Base64 of the minisign signature file.
  std::string signature;
};

struct Manifest {
  semver::Version version;
  std::optional<std::string> notes;
  // An RFC 3339 date and time, as written.
  std::optional<std::string> pub_date;
  // Platform key to download. When the manifest has no "platforms", one
  // download given at the top level answers every key.
  std::map<std::string, Download, std::less<>> platforms;
  std::optional<Download> any_platform;

  // The download of the first key that has one.
  const Download* find_download(std::initializer_list<std::string_view> keys) const;
};

// A JSON text read with every object checked for duplicate members.
struct JsonDocument {
  nlohmann::json value;
  // True when an object that the manifest reader looks at (the manifest
  // itself, "platforms" and its entries) gives a member twice.
  bool duplicate_member = false;
};

// Nothing when `text` is not JSON.
std::optional<JsonDocument> parse_json(std::string_view text);

// Removes every leading "v" and reads the rest as a semantic version.
std::optional<semver::Version> parse_version_text(std::string_view text);

// Checks a JSON document against the manifest's rules.
Result<Manifest> read_manifest(const JsonDocument& document);

}  // namespace shell::updater
