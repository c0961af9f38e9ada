/*
 * Finds and installs updates. find_update asks each configured endpoint in turn, and ask_endpoint
 * sorts each answer into a manifest, a 204 "no update", or a skip that may carry a reason.
 * release_from then decides whether the announced release is wanted and builds an AvailableUpdate
 * holding everything the later steps need. install_update downloads the package, checks its
 * minisign signature and signed version, and only then hands it to replace_bundle. make_updater
 * must succeed first: it finds the bundle from the executable, insists that it is marked, and
 * clears what interrupted updates left behind.
 */
#include "shell/updater/updater.h"

#include <compare>
#include <utility>

#include "shell/common/executable.h"
#include "shell/common/hex.h"
#include "shell/updater/manifest.h"
#include "shell/updater/minisign.h"
#include "shell/updater/replace.h"
#include "shell/updater/url_check.h"

namespace shell::updater {
namespace {

// A manifest is a few hundred bytes; anything past this is refused unread,
// so that a broken or hostile server cannot fill the memory.
constexpr std::size_t MAX_MANIFEST_SIZE = std::size_t{1024} * 1024;

Error updater_error(std::string_view what) {
  return Error{"updater: " + std::string(what)};
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The next search starts after the inserted text, so a replacement that contains `from` is not
  // expanded again: replacing "{{a}}" with "x{{a}}" stops after one pass.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Percent-encodes control characters, "+" and every byte outside ASCII.
std::string encode_version(std::string_view text) {
  std::string encoded;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    // A semver build suffix such as "1.0.0+build.5" has its "+" encoded so that it survives a
    // query string, where a bare "+" may be read as a space.
    if (byte < 0x20 || byte == 0x7F || byte >= 0x80 || c == '+') {
      append_percent_encoded_byte(byte, encoded);
    } else {
      encoded += c;
    }
  }
  return encoded;
}

Error unmarked_bundle(const std::filesystem::path& bundle) {
  return updater_error(bundle.string() + " is not a bundle (it has no " + BUNDLE_MARKER +
                       "); it will not be replaced");
}

RequestOptions request_options(const Settings& settings, const std::string& extra_ca_file,
                               std::chrono::seconds stall_limit) {
  // The two dangerous TLS flags go straight into the request, together with the extra CA file and
  // the stall limit.
  return RequestOptions{
      .tls = TlsOptions{settings.dangerous_accept_invalid_certs, settings.dangerous_accept_invalid_hostnames,
                        extra_ca_file},
      .stall_limit = stall_limit,
  };
}

bool is_success(long status) {
  return status >= 200 && status <= 299;
}

// What one endpoint gave: the manifest, word that there is no update (204),
// or neither, when the next endpoint is tried; `failure` is then the reason
// to report should no endpoint give a manifest.
struct EndpointAnswer {
  std::optional<Manifest> manifest;
  bool no_update = false;
  std::optional<Error> failure;

  static EndpointAnswer of(Manifest manifest) {
    EndpointAnswer answer;
    answer.manifest = std::move(manifest);
    return answer;
  }
  static EndpointAnswer none() {
    EndpointAnswer answer;
    answer.no_update = true;
    return answer;
  }
  static EndpointAnswer skipped(std::optional<Error> failure = std::nullopt) {
    EndpointAnswer answer;
    answer.failure = std::move(failure);
    return answer;
  }
};

// Asks one endpoint for the manifest. Fails, ending the search, when the
// endpoint is no URL or its answer is broken rather than absent.
Result<EndpointAnswer> ask_endpoint(const std::string& endpoint, const semver::Version& current_version,
                                    const RequestOptions& options) {
  std::string url = fill_endpoint(endpoint, current_version);
  if (!absolute_url_scheme(url)) return updater_error("\"" + url + "\" is not a valid URL");

  // SuccessOnly::No returns non-2xx answers as responses rather than errors, so that 204 and other
  // statuses can be sorted out below.
  Result<Response> fetched =
      http_get(url, "application/json", options, {}, SuccessOnly::No, MAX_MANIFEST_SIZE);
  if (fetched.is_error()) {
    return EndpointAnswer::skipped(updater_error("cannot fetch " + url + ": " + fetched.error().description));
  }
  const Response& response = fetched.value();
  if (response.status == 204) return EndpointAnswer::none();
  // Any other status skips this endpoint without a reason, so a reason from an earlier endpoint is
  // still the one reported.
  if (!is_success(response.status)) return EndpointAnswer::skipped();
  // An unreadable body or a text that is not JSON ends the whole search. A JSON document that is
  // not a valid manifest only skips to the next endpoint.
  if (response.body.is_error()) {
    return updater_error("cannot read the manifest from " + url + ": " + response.body.error().description);
  }
  const std::vector<std::uint8_t>& body = response.body.value();
  std::optional<JsonDocument> document =
      parse_json(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
  if (!document) return updater_error("the manifest from " + url + " is not JSON");
  Result<Manifest> read = read_manifest(*document);
  if (read.is_error()) return EndpointAnswer::skipped(read.release_error());
  return EndpointAnswer::of(std::move(read).value());
}

// Fetches the update package whole, or says why it could not be.
Result<std::vector<std::uint8_t>> download_package(const AvailableUpdate& update,
                                                   const ChunkCallback& on_chunk) {
  Result<Response> fetched = http_get(
      update.download_url, "application/octet-stream",
      request_options(update.settings, update.extra_ca_file, update.stall_limit), on_chunk, SuccessOnly::Yes);
  if (fetched.is_error()) {
    return updater_error("cannot download " + update.download_url + ": " + fetched.error().description);
  }
  Response& response = fetched.value();
  if (!is_success(response.status)) {
    return updater_error("the package download was answered with status " + std::to_string(response.status));
  }
  if (response.body.is_error()) {
    return updater_error("cannot download " + update.download_url + ": " + response.body.error().description);
  }
  return std::move(response.body).value();
}

// The release that `manifest` announces, when it is wanted: newer than the
// running version, or only different from it where downgrades are allowed.
Result<std::optional<AvailableUpdate>> release_from(const Manifest& manifest, const UpdaterConfig& config,
                                                    const std::filesystem::path& bundle_path) {
  const Settings& settings = config.settings;
  auto order = semver::compare(manifest.version, config.current_version);
  // With the current version 1.2.0 and a manifest announcing 1.1.0, the release is wanted only
  // when downgrades are allowed; an equal version is never wanted.
  bool wanted = settings.allow_downgrades ? std::is_neq(order) : std::is_gt(order);

  // The download is chosen, and must exist, whether or not the release is
  // wanted: a manifest without an entry for this platform is broken.
  const Download* download = manifest.find_download({platform_key_with_bundle_type(), platform_key()});
  if (!download) {
    return updater_error("the manifest has no package for " + platform_key_with_bundle_type() + " or " +
                         platform_key());
  }
  // An empty optional tells the caller that there is no update; it is not an error.
  if (!wanted) return std::optional<AvailableUpdate>();

  AvailableUpdate update;
  update.version = semver::to_string(manifest.version);
  update.current_version = config.current_version;
  update.download_url = download->url;
  update.signature = download->signature;
  update.notes = manifest.notes;
  update.pub_date = manifest.pub_date;
  update.settings = settings;
  update.bundle_path = bundle_path;
  update.extra_ca_file = config.extra_ca_file;
  update.stall_limit = config.stall_limit;
  return std::optional<AvailableUpdate>(std::move(update));
}

}  // namespace

const std::string& platform_key_with_bundle_type() {
  // Built once, on first use, and shared by every later call.
  static const std::string KEY = std::string(TARGET) + "-" + ARCH + "-" + BUNDLE_TYPE;
  return KEY;
}

const std::string& platform_key() {
  static const std::string KEY = std::string(TARGET) + "-" + ARCH;
  return KEY;
}

std::string fill_endpoint(std::string_view endpoint, const semver::Version& current_version) {
  std::string version = encode_version(semver::to_string(current_version));
  const std::pair<std::string_view, std::string_view> fills[] = {
      {"current_version", version}, {"target", TARGET}, {"arch", ARCH}, {"bundle_type", BUNDLE_TYPE}};
  std::string url(endpoint);
  // An endpoint that went through a URL parser may carry its braces
  // percent-encoded, so each placeholder is looked for in both forms.
  for (auto [name, value] : fills) replace_all(url, "%7B%7B" + std::string(name) + "%7D%7D", value);
  for (auto [name, value] : fills) replace_all(url, "{{" + std::string(name) + "}}", value);
  return url;
}

Result<Updater> make_updater(UpdaterConfig config) {
  std::filesystem::path executable = config.executable_path;
  if (executable.empty()) {
    Result<std::filesystem::path> running = running_executable();
    if (running.is_error()) return updater_error(running.error().description);
    executable = std::move(running).value();
  }
  std::filesystem::path bundle = executable.parent_path();
  // An executable path with no folder part, such as a bare file name, has no bundle to replace.
  if (bundle.empty()) return updater_error("the executable " + executable.string() + " has no folder");
  if (!is_marked_bundle(bundle)) return unmarked_bundle(bundle);
  // Runs only once the marker check has passed, so each updater starts without stale working
  // folders beside the bundle.
  remove_leftovers(bundle);
  return Updater(std::move(config), std::move(bundle));
}

Result<std::optional<AvailableUpdate>> Updater::find_update() const {
  const Settings& settings = config_.settings;
  RequestOptions options = request_options(settings, config_.extra_ca_file, config_.stall_limit);
  std::optional<Error> last_failure;
  std::optional<Manifest> manifest;

  for (const std::string& endpoint : settings.endpoints) {
    // TRY ends the search on a broken answer. A skip only records its reason, if it has one, and
    // the loop moves on to the next endpoint.
    EndpointAnswer answer = TRY(ask_endpoint(endpoint, config_.current_version, options));
    if (answer.no_update) return std::optional<AvailableUpdate>();
    if (answer.manifest) {
      manifest = std::move(answer.manifest);
      // A manifest from a later endpoint cancels the failures of the earlier ones.
      last_failure.reset();
      break;
    }
    if (answer.failure) last_failure = std::move(answer.failure);
  }
  // Reached without a manifest. The last reason recorded wins; if every endpoint was skipped
  // without one, or there are no endpoints at all, the generic error follows.
  if (last_failure) return std::move(*last_failure);
  if (!manifest) return updater_error("no valid release could be fetched");
  return release_from(*manifest, config_, bundle_path_);
}

Result<void> verify_package(const AvailableUpdate& update, std::span<const std::uint8_t> package) {
  return verify_signature(update.settings.pubkey, update.signature, update.version,
                          update.settings.require_signed_version, package);
}

Result<void> verify_signature(std::string_view public_key, std::string_view signature_text,
                              std::string_view version, bool require_signed_version,
                              std::span<const std::uint8_t> package) {
  minisign::PublicKey key = TRY(minisign::read_public_key_base64(public_key));
  minisign::Signature signature = TRY(minisign::read_signature_base64(signature_text));
  TRY(minisign::verify(key, signature, package));

  // The trusted comment may name the version the package was signed for;
  // it must then be the version the manifest announced.
  std::optional<std::string_view> signed_text = minisign::signed_version(signature);
  if (!signed_text) {
    if (require_signed_version) return updater_error("the signature names no version");
    return success();
  }
  std::optional<semver::Version> signed_version = parse_version_text(*signed_text);
  std::optional<semver::Version> announced = parse_version_text(version);
  // The two versions are compared as semver when both parse; otherwise the signed text must equal
  // the announced one character for character.
  bool same = (signed_version && announced) ? *signed_version == *announced : *signed_text == version;
  if (!same) {
    return updater_error("the package was signed for version " + std::string(*signed_text) + ", not " +
                         std::string(version));
  }
  return success();
}

Result<void> install_update(const AvailableUpdate& update, const ChunkCallback& on_chunk,
                            const FinishCallback& on_finish) {
  // Checked again before anything is downloaded, because the bundle may have changed since
  // make_updater.
  if (!is_marked_bundle(update.bundle_path)) return unmarked_bundle(update.bundle_path);

  std::vector<std::uint8_t> package = TRY(download_package(update, on_chunk));
  // on_finish marks the end of the download and runs before the signature is checked, so it does
  // not mean that the package was accepted.
  if (on_finish) on_finish();

  TRY(verify_package(update, package));
  // The signature and version travel with the package so that the bundle's update helper can check
  // them again when the move needs administrator rights.
  return replace_bundle(update.bundle_path, package, real_system_calls(),
                        {.signature = update.signature, .version = update.version});
}

}  // namespace shell::updater
