// A libFuzzer target over the updater's readers of outside input: the
// manifest (and the JSON reader under it), semantic versions, RFC 3339
// dates, minisign public keys and signatures, and the updater settings.
// The first byte of an input picks the reader; the rest is its text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "shell/semver/semver.h"
#include "shell/updater/manifest.h"
#include "shell/updater/minisign.h"
#include "shell/updater/rfc3339.h"
#include "shell/updater/settings.h"

namespace {

using namespace shell;
using namespace shell::updater;

void check(bool condition) {
  if (!condition) std::abort();
}

void fuzz_manifest(std::string_view text) {
  std::optional<JsonDocument> document = parse_json(text);
  if (!document) return;
  Result<Manifest> manifest = read_manifest(*document);
  if (manifest.is_error()) return;
  manifest.value().find_download({"linux-x86_64-app", "linux-x86_64"});
  // The normal form of an announced version reads back as the same version.
  std::optional<semver::Version> again = semver::parse(semver::to_string(manifest.value().version));
  check(again && *again == manifest.value().version);
}

void fuzz_semver(std::string_view text) {
  std::optional<semver::Version> version = semver::parse(text);
  if (!version) return;
  check(semver::to_string(*version) == text);
  check(semver::compare(*version, *version) == 0);
  std::optional<semver::Version> stripped = parse_version_text(text);
  check(stripped && *stripped == *version);
}

void fuzz_rfc3339(std::string_view text) {
  std::optional<rfc3339::DateTime> date = rfc3339::parse(text);
  if (!date) return;
  check(date->month >= 1 && date->month <= 12 && date->day >= 1 && date->day <= 31);
  check(date->hour <= 23 && date->minute <= 59 && date->second <= 60);
}

void fuzz_public_key(std::string_view text) {
  (void)minisign::read_public_key(text);
  (void)minisign::read_public_key_base64(text);
}

void fuzz_signature(std::string_view text) {
  for (Result<minisign::Signature> signature :
       {minisign::read_signature(text), minisign::read_signature_base64(text)}) {
    if (signature.is_error()) continue;
    minisign::signed_version(signature.value());
    minisign::PublicKey key;
    key.key_id = signature.value().key_id;
    const std::uint8_t data[] = {'q'};
    (void)minisign::verify(key, signature.value(), data);
  }
}

void fuzz_settings(std::string_view text) {
  std::optional<JsonDocument> document = parse_json(text);
  if (document) (void)parse_settings(document->value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 6) {
    case 0:
      fuzz_manifest(text);
      break;
    case 1:
      fuzz_semver(text);
      break;
    case 2:
      fuzz_rfc3339(text);
      break;
    case 3:
      fuzz_public_key(text);
      break;
    case 4:
      fuzz_signature(text);
      break;
    case 5:
      fuzz_settings(text);
      break;
  }
  return 0;
}
