#include "shell/updater/manifest.h"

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

// Builds the document from the JSON reader's events and notices members
// given twice on the way. Each object's members are already a sorted map,
// so a member that is there before its value arrives is a duplicate: one
// lookup per member keeps the whole read linear in the document, whatever
// the number of members. (Only running out of memory can throw here, and
// the manifest's size limit keeps the document small.)
struct DocumentBuilder {  // NOLINT(bugprone-exception-escape)
  using json = nlohmann::json;

  struct Frame {
    json* value;
    Place place;
    // The object's member that the next value belongs to.
    json* member = nullptr;
    // The member just named is the manifest's "platforms".
    bool member_is_platforms = false;
  };

  json root;
  std::vector<Frame> stack;
  bool duplicate_member = false;

  Place child_place() const {
    if (stack.empty()) return Place::Manifest;
    const Frame& parent = stack.back();
    if (!parent.value->is_object()) return Place::Other;
    if (parent.place == Place::Manifest && parent.member_is_platforms) return Place::Platforms;
    if (parent.place == Place::Platforms) return Place::PlatformEntry;
    return Place::Other;
  }

  // Puts a value where the document is at and returns where it landed.
  json* place_value(json&& value) {
    if (stack.empty()) {
      root = std::move(value);
      return &root;
    }
    Frame& parent = stack.back();
    if (parent.value->is_array()) {
      parent.value->push_back(std::move(value));
      return &parent.value->back();
    }
    *parent.member = std::move(value);
    return parent.member;
  }

  bool open(json&& empty) {
    Place place = child_place();
    stack.push_back(Frame{place_value(std::move(empty)), place});
    return true;
  }
  bool close() {
    stack.pop_back();
    return true;
  }

  bool null() { return scalar(json(nullptr)); }
  bool boolean(bool value) { return scalar(json(value)); }
  bool number_integer(json::number_integer_t value) { return scalar(json(value)); }
  bool number_unsigned(json::number_unsigned_t value) { return scalar(json(value)); }
  bool number_float(json::number_float_t value, const json::string_t& /*text*/) {
    return scalar(json(value));
  }
  bool string(json::string_t& value) { return scalar(json(std::move(value))); }
  bool binary(json::binary_t& value) { return scalar(json::binary(std::move(value))); }
  bool scalar(json&& value) {
    place_value(std::move(value));
    return true;
  }
  bool start_object(std::size_t /*size*/) { return open(json::object()); }
  bool end_object() { return close(); }
  bool start_array(std::size_t /*size*/) { return open(json::array()); }
  bool end_array() { return close(); }
  bool key(json::string_t& name) {
    Frame& frame = stack.back();
    frame.member_is_platforms = frame.place == Place::Manifest && name == "platforms";
    auto& members = *frame.value->get_ptr<json::object_t*>();
    auto [member, added] = members.try_emplace(std::move(name));
    // The last value given wins, as with any JSON reader; a duplicate only
    // matters where the manifest reader looks.
    if (!added && frame.place != Place::Other) duplicate_member = true;
    frame.member = &member->second;
    return true;
  }
  bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                   const nlohmann::detail::exception& /*error*/) {
    return false;
  }
};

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
  DocumentBuilder builder;
  if (!nlohmann::json::sax_parse(text.begin(), text.end(), &builder)) return std::nullopt;
  return JsonDocument{std::move(builder.root), builder.duplicate_member};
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
