// Installing an update into a bundle that only root may write (a system-wide
// /opt/quillory): pkexec runs the bundle's own update helper, which takes
// the package and its signature through its standard input, checks them
// itself and installs the package as root. Nothing the user could rewrite
// while the authorisation prompt waits is ever installed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/common/result.h"
#include "shell/semver/semver.h"

namespace shell::updater {

// Whether `helper` may be run with administrator rights: a regular file
// owned by root that no one else may write, in folders up to "/" that only
// root may change (or whose sticky bit keeps others from renaming root's
// entries). Anything else could be a program the user slipped in, and the
// prompt would hand it root. Gives the helper's path with no symbolic
// link in it, which is what pkexec is then asked to run.
Result<std::filesystem::path> check_helper(const std::filesystem::path& helper);

// What the user's process hands to the helper.
struct HelperRequest {
  // Base64 of the package's minisign signature file.
  std::string signature;
  // The version the manifest announced.
  std::string version;
  std::vector<std::uint8_t> package;
};

// Asks pkexec to run `helper` (checked first) and streams `request` to it.
// One prompt; a refused prompt (pkexec's status 126 or 127) is an error and
// changes nothing.
Result<void> install_with_rights(const std::filesystem::path& pkexec, const std::filesystem::path& helper,
                                 std::span<const std::uint8_t> package, std::string_view signature,
                                 std::string_view version);

// The helper's side: reads the request from `fd` to its end.
Result<HelperRequest> read_helper_request(int fd);

// The helper's side: checks `request` against `public_key` (base64 of the
// minisign public-key file) as the user's side does, and, when the
// signature names a version, that it is newer than `own_version`; then
// removes what an interrupted update left beside `bundle` and puts the
// package in place of it with the package's own modes.
Result<void> install_request(const HelperRequest& request, std::string_view public_key,
                             const semver::Version& own_version, const std::filesystem::path& bundle);

}  // namespace shell::updater
