#include "shell/updater/manifest.h"

#include <set>
#include <vector>

#include "shell/updater/rfc3339.h"
#include "shell/updater/url_check.h"

namespace shell::updater {
namespace {

Error manifest_error(std::string_view what) {
  return Error{"update manifest: " + std::string(what)};
}

// Where an object sits in the document, as far as duplicate members matter:
// the manifest, its "platforms" object, one platform entry, or elsewhere.
enum class Place { Manifest, Platforms, PlatformEntry, Other };

struct Frame {
  Place place;
  bool is_object;
  std::set<std::string> keys;
  std::string last_key;
};

Place child_place(const std::vector<Frame>& stack) {
  if (stack.empty()) return Place::Manifest;
  const Frame& parent = stack.back();
  if (!parent.is_object) return Place::Other;
  if (parent.place == Place::Manifest && parent.last_key == "platforms") return Place::Platforms;
  if (parent.place == Place::Platforms) return Place::PlatformEntry;
  return Place::Other;
}

Result<Download> read_download(const nlohmann::json& object, std::string_view where) {
  auto url = object.find("url");
  auto signature = object.find("signature");
  if (url == object.end() || !url->is_string()) {
    return manifest_error(std::string(where) + ": \"url\" must be text");
  }
  if (signature == object.end() || !signature->is_string()) {
    return manifest_error(std::string(where) + ": \"signature\" must be text");
  }
  std::string url_text = url->get<std::string>();
  if (!absolute_url_scheme(url_text)) {
    return manifest_error(std::string(where) + ": \"" + url_text + "\" is not an absolute URL");
  }
  return Download{std::move(url_text), signature->get<std::string>()};
}

}  // namespace

const Download* Manifest::find_download(std::initializer_list<std::string_view> keys) const {
  for (std::string_view key : keys) {
    if (any_platform) return &*any_platform;
    if (auto found = platforms.find(key); found != platforms.end()) return &found->second;
  }
  return nullptr;
}

std::optional<JsonDocument> parse_json(std::string_view text) {
  JsonDocument document;
  std::vector<Frame> stack;
  bool duplicate = false;
  auto callback = [&](int /*depth*/, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    using Event = nlohmann::json::parse_event_t;
    switch (event) {
      case Event::object_start:
      case Event::array_start:
        stack.push_back(Frame{child_place(stack), event == Event::object_start, {}, {}});
        break;
      case Event::object_end:
      case Event::array_end:
        if (!stack.empty()) stack.pop_back();
        break;
      case Event::key: {
        Frame& frame = stack.back();
        std::string key = parsed.get<std::string>();
        if (!frame.keys.insert(key).second && frame.place != Place::Other) duplicate = true;
        frame.last_key = std::move(key);
        break;
      }
      case Event::value:
        break;
    }
    return true;
  };
  document.value = nlohmann::json::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/false);
  if (document.value.is_discarded()) return std::nullopt;
  document.duplicate_member = duplicate;
  return document;
}

std::optional<semver::Version> parse_version_text(std::string_view text) {
  std::size_t first = text.find_first_not_of('v');
  if (first == std::string_view::npos) return std::nullopt;
  return semver::parse(text.substr(first));
}

Result<Manifest> read_manifest(const JsonDocument& document) {
  const nlohmann::json& json = document.value;
  if (!json.is_object()) return manifest_error("expected an object");
  if (document.duplicate_member) return manifest_error("a member is given twice");

  Manifest manifest;

  auto version = json.find("version");
  auto name = json.find("name");
  if (version != json.end() && name != json.end()) {
    return manifest_error("both \"version\" and \"name\" are given");
  }
  if (version == json.end()) version = name;
  if (version == json.end()) return manifest_error("\"version\" is missing");
  if (!version->is_string()) return manifest_error("\"version\" must be text");
  std::optional<semver::Version> parsed = parse_version_text(version->get_ref<const std::string&>());
  if (!parsed) return manifest_error("\"" + version->get<std::string>() + "\" is not a semantic version");
  manifest.version = std::move(*parsed);

  if (auto notes = json.find("notes"); notes != json.end() && !notes->is_null()) {
    if (!notes->is_string()) return manifest_error("\"notes\" must be text or null");
    manifest.notes = notes->get<std::string>();
  }

  if (auto date = json.find("pub_date"); date != json.end() && !date->is_null()) {
    if (!date->is_string()) return manifest_error("\"pub_date\" must be text or null");
    std::string text = date->get<std::string>();
    if (!rfc3339::parse(text)) return manifest_error("\"pub_date\" is not an RFC 3339 date and time");
    manifest.pub_date = std::move(text);
  }

  if (auto platforms = json.find("platforms"); platforms != json.end()) {
    if (!platforms->is_object()) return manifest_error("\"platforms\" must be an object");
    for (const auto& [key, entry] : platforms->items()) {
      std::string where = "platform \"" + key + "\"";
      if (!entry.is_object()) return manifest_error(where + " must be an object");
      Download download = TRY(read_download(entry, where));
      manifest.platforms.emplace(key, std::move(download));
    }
  } else {
    manifest.any_platform = TRY(read_download(json, "manifest"));
  }
  return manifest;
}

}  // namespace shell::updater
