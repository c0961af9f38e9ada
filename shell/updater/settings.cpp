/*
 * Turns the JSON "updater" entry into a Settings value. A table pairs each boolean flag's two
 * spellings with a pointer to its Settings member, so one loop reads every flag. Then pubkey,
 * endpoints and the Windows options are read. The flags must come first, because each endpoint's
 * https check depends on dangerous_insecure_transport_protocol. Every problem returns an Error
 * prefixed "updater settings: ", never a partly filled Settings.
 */
#include "shell/updater/settings.h"

#include <string_view>

#include "shell/updater/url_check.h"

namespace shell::updater {
namespace {

struct FlagName {
  std::string_view camel;
  std::string_view dashed;
  bool Settings::*field;
};

// A new flag needs only a Settings member and a row here; the loop below handles the rest.
constexpr FlagName FLAGS[] = {
    {"dangerousInsecureTransportProtocol", "dangerous-insecure-transport-protocol",
     &Settings::dangerous_insecure_transport_protocol},
    {"dangerousAcceptInvalidCerts", "dangerous-accept-invalid-certs",
     &Settings::dangerous_accept_invalid_certs},
    {"dangerousAcceptInvalidHostnames", "dangerous-accept-invalid-hostnames",
     &Settings::dangerous_accept_invalid_hostnames},
    {"requireSignedVersion", "require-signed-version", &Settings::require_signed_version},
    {"allowDowngrades", "allow-downgrades", &Settings::allow_downgrades},
};

Error settings_error(std::string_view what) {
  return Error{"updater settings: " + std::string(what)};
}

}  // namespace

Result<Settings> parse_settings(const nlohmann::json& entry) {
  if (!entry.is_object()) return settings_error("expected an object");
  Settings settings;

  for (const FlagName& flag : FLAGS) {
    auto camel = entry.find(flag.camel);
    auto dashed = entry.find(flag.dashed);
    // Both spellings together are refused even when they hold the same value.
    if (camel != entry.end() && dashed != entry.end()) {
      // Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) about a
      // literal put in front of a temporary string.
      return settings_error(
          std::string("\"").append(flag.camel).append("\" is given under both of its names"));
    }
    // At most one of the two is present at this point, so the camelCase match is taken if there is
    // one, otherwise the dashed one.
    auto given = camel != entry.end() ? camel : dashed;
    if (given == entry.end()) continue;
    // given.key() names the spelling the user actually wrote, so the message points at their key.
    if (!given->is_boolean()) return settings_error("\"" + given.key() + "\" must be true or false");
    // Writes through the member pointer; a flag left absent keeps its false default from Settings.
    settings.*flag.field = given->get<bool>();
  }

  auto pubkey = entry.find("pubkey");
  if (pubkey == entry.end()) return settings_error("\"pubkey\" is missing");
  if (!pubkey->is_string()) return settings_error("\"pubkey\" must be text");
  settings.pubkey = pubkey->get<std::string>();

  // A missing "endpoints" leaves the list empty, and so does an empty list; parsing still succeeds
  // in both cases.
  if (auto endpoints = entry.find("endpoints"); endpoints != entry.end()) {
    if (!endpoints->is_array()) return settings_error("\"endpoints\" must be a list");
    for (const nlohmann::json& endpoint : *endpoints) {
      if (!endpoint.is_string()) return settings_error("every endpoint must be text");
      std::string text = endpoint.get<std::string>();
      std::optional<std::string> scheme = absolute_url_scheme(text);
      if (!scheme) return settings_error("endpoint \"" + text + "\" is not an absolute URL");
      // The scheme is compared exactly as absolute_url_scheme returns it, and the check runs for
      // each endpoint in order, so the first offending one is named.
      if (*scheme != "https" && !settings.dangerous_insecure_transport_protocol) {
        return settings_error("endpoint \"" + text + "\" is not https");
      }
      settings.endpoints.push_back(std::move(text));
    }
  }

  // The Windows options are copied whatever their JSON type; nothing here checks them.
  if (auto windows = entry.find("windows"); windows != entry.end()) settings.windows = *windows;
  return settings;
}

}  // namespace shell::updater
