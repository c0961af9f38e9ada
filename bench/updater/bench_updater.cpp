// One update, timed: find the release, download, verify, unpack and replace
// the bundle, as the update check does. Prints the time and this process's
// peak resident memory.
//
//   bench-updater <manifest-url> <executable-in-bundle> <public-key-base64> <ca-file>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "shell/updater/updater.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    (void)std::fprintf(
        stderr, "usage: %s <manifest-url> <executable-in-bundle> <public-key-base64> <ca-file>\n", argv[0]);
    return 2;
  }
  // The running version is fixed at the constant "0.1.2", and the dereference relies on that text
  // always parsing; the three paths come straight from the command line, so their order must match
  // the usage line.
  shell::updater::UpdaterConfig config;
  config.settings.endpoints = {argv[1]};
  config.settings.pubkey = argv[3];
  config.current_version = *shell::semver::parse("0.1.2");
  config.executable_path = argv[2];
  config.extra_ca_file = argv[4];

  // The clock starts before make_updater, so the reported time covers building the updater as well
  // as finding, downloading and installing the release.
  auto start = std::chrono::steady_clock::now();
  auto updater = shell::updater::make_updater(config);
  if (updater.is_error()) {
    (void)std::fprintf(stderr, "%s\n", updater.error().description.c_str());
    return 1;
  }
  auto found = updater.value().find_update();
  // A check that succeeds but yields no release is also a failure here and prints "none", because
  // there is nothing to install and time.
  if (found.is_error() || !found.value()) {
    (void)std::fprintf(stderr, "no update found: %s\n",
                       found.is_error() ? found.error().description.c_str() : "none");
    return 1;
  }
  auto installed = shell::updater::install_update(*found.value(), {}, {});
  if (installed.is_error()) {
    (void)std::fprintf(stderr, "%s\n", installed.error().description.c_str());
    return 1;
  }
  // The clock stops only after install_update returns, so the unpacking and replacement of the
  // bundle are inside the measured interval.
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  // On Linux, ru_maxrss is the peak resident set of the whole process in kilobytes, so dividing by
  // 1024 gives MiB; it includes everything since start, not just the timed part.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  (void)std::printf("updater: %.3f s, peak resident memory %.1f MiB\n", seconds,
                    static_cast<double>(usage.ru_maxrss) / 1024.0);
  return 0;
}
