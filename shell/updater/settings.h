// The updater's settings: the "updater" entry of the plugin settings, read
// and checked once when the updater service starts.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/common/result.h"

namespace shell::updater {

struct Settings {
  // Manifest URLs, tried in order.
  std::vector<std::string> endpoints;
  // Base64 of the minisign public-key file that signatures are checked
  // against.
  std::string pubkey;
  // Options of the Windows installer; kept as given, unused on Linux.
  nlohmann::json windows;
  // Endpoints may use a scheme other than https.
  bool dangerous_insecure_transport_protocol = false;
  // Any server certificate is accepted (host names are then unchecked too).
  bool dangerous_accept_invalid_certs = false;
  // Certificates issued for another host name are accepted.
  bool dangerous_accept_invalid_hostnames = false;
  // A signature whose trusted comment names no version is refused.
  bool require_signed_version = false;
  // Any release whose version differs is offered, older ones included.
  bool allow_downgrades = false;
};

// Reads the "updater" entry. "pubkey" is required; "endpoints" defaults to
// none; each flag is a boolean under its camelCase or its dash-separated
// name (not both). Every endpoint must be an absolute URL, and an https one
// unless "dangerousInsecureTransportProtocol" is set. Unknown keys are
// ignored.
Result<Settings> parse_settings(const nlohmann::json& entry);

}  // namespace shell::updater
