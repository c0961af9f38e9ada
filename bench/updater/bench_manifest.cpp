// Reading a large update manifest, timed: a valid manifest padded with
// 40,000 members of its own that the reader must check for duplicates and
// then ignore, each an empty object. Prints the manifest's size and the
// time to read it.
//
//   bench-manifest [members]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/updater/manifest.h"
#include "shell/updater/updater.h"

namespace {

std::string padded_manifest(long members) {
  std::string text = R"({"version": "1.0.0", "platforms": {")" +
                     shell::updater::platform_key_with_bundle_type() +
                     R"(": {"url": "https://a.example/p.tar.gz", "signature": "c2ln"}})";
  char member[32];
  for (long i = 0; i < members; ++i) {
    (void)std::snprintf(member, sizeof member, ",\"m%05ld\":{}", i);
    text += member;
  }
  text += "}";
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  long members = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 40000;
  std::string text = padded_manifest(members);

  auto start = std::chrono::steady_clock::now();
  auto document = shell::updater::parse_json(text);
  if (!document) {
    (void)std::fprintf(stderr, "the manifest is not JSON\n");
    return 1;
  }
  auto manifest = shell::updater::read_manifest(*document);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (manifest.is_error()) {
    (void)std::fprintf(stderr, "%s\n", manifest.error().description.c_str());
    return 1;
  }
  (void)std::printf("manifest: %ld members (%.0f KB) read in %.1f ms\n", members,
                    static_cast<double>(text.size()) / 1000.0, seconds * 1000.0);
  return 0;
}
