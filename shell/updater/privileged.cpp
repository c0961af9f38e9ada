#include "shell/updater/privileged.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <compare>
#include <optional>

#include "shell/common/spawn.h"
#include "shell/common/write_all.h"
#include "shell/updater/bundle.h"
#include "shell/updater/manifest.h"
#include "shell/updater/minisign.h"
#include "shell/updater/replace.h"
#include "shell/updater/updater.h"

namespace shell::updater {
namespace {

// The request's form on the helper's standard input: the signature text and
// the version, each on a line of its own, then the package to the end.
constexpr char SEPARATOR = '\n';

Error install_error(std::string_view what) {
  return Error{"installing the update: " + std::string(what)};
}

// Written by others than root: group or others may write it, and no sticky
// bit keeps them from renaming what root owns in it.
bool others_may_change(const struct stat& info) {
  if (info.st_uid != 0) return true;
  const bool writable = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  return writable && (!S_ISDIR(info.st_mode) || (info.st_mode & S_ISVTX) == 0);
}

std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

Result<std::filesystem::path> check_helper(const std::filesystem::path& helper) {
  std::error_code error;
  const std::filesystem::path resolved = std::filesystem::canonical(helper, error);
  if (error) return Error::from_errno("installing the update: cannot find " + helper.string(), error.value());
  auto refuse = [&](const std::filesystem::path& path, std::string_view why) {
    return install_error(path.string() + " " + std::string(why) +
                         ", so administrator rights are not asked for the update helper");
  };
  struct stat info {};
  if (::lstat(resolved.c_str(), &info) != 0) {
    return Error::from_errno("installing the update: cannot read " + resolved.string(), errno);
  }
  if (!S_ISREG(info.st_mode)) return refuse(resolved, "is not a regular file");
  if (others_may_change(info)) return refuse(resolved, "may be changed by others than root");
  for (std::filesystem::path folder = resolved.parent_path();; folder = folder.parent_path()) {
    if (::lstat(folder.c_str(), &info) != 0) {
      return Error::from_errno("installing the update: cannot read " + folder.string(), errno);
    }
    if (others_may_change(info)) return refuse(folder, "may be changed by others than root");
    if (folder == folder.root_path()) break;
  }
  return resolved;
}

Result<void> install_with_rights(const std::filesystem::path& pkexec, const std::filesystem::path& helper,
                                 std::span<const std::uint8_t> package, std::string_view signature,
                                 std::string_view version) {
  if (::access(pkexec.c_str(), X_OK) != 0) {
    return install_error("administrator rights are needed and " + pkexec.string() + " is not available");
  }
  if (signature.empty() || signature.find(SEPARATOR) != std::string_view::npos ||
      version.find(SEPARATOR) != std::string_view::npos) {
    return install_error("administrator rights are needed and the package's signature is not at hand");
  }
  const std::filesystem::path checked = TRY(check_helper(helper));
  // The helper reads the package from the socket into its own memory: there
  // is no file between the two processes that the user could rewrite.
  Result<int> ended = spawn_and_wait(pkexec, {pkexec.string(), checked.string()}, [&](int fd) {
    const std::string header = std::string(signature) + SEPARATOR + std::string(version) + SEPARATOR;
    // A write that fails means the helper is not reading: pkexec's status
    // tells why.
    if (!write_all(fd, header).is_error()) (void)write_all(fd, as_text(package));
  });
  if (ended.is_error()) return install_error(ended.error().description);
  const int status = ended.value();
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return success();
  if (WIFEXITED(status) && (WEXITSTATUS(status) == 126 || WEXITSTATUS(status) == 127)) {
    return install_error("administrator rights were refused");
  }
  return install_error("the update helper failed");
}

Result<HelperRequest> read_helper_request(int fd) {
  HelperRequest request;
  std::vector<std::uint8_t>& bytes = request.package;
  constexpr std::size_t CHUNK = std::size_t{1} << 20;
  while (true) {
    const std::size_t used = bytes.size();
    bytes.resize(used + CHUNK);
    const ssize_t got = ::read(fd, bytes.data() + used, CHUNK);
    bytes.resize(used + static_cast<std::size_t>(got > 0 ? got : 0));
    if (got == 0) break;
    if (got < 0 && errno != EINTR) return Error::from_errno("reading the update request", errno);
  }
  // The two header lines are taken off the front in place: the package is
  // not copied a second time.
  std::string_view text = as_text(bytes);
  const std::size_t signature_end = text.find(SEPARATOR);
  const std::size_t version_end =
      signature_end == std::string_view::npos ? signature_end : text.find(SEPARATOR, signature_end + 1);
  if (version_end == std::string_view::npos) return Error{"reading the update request: it is incomplete"};
  request.signature = text.substr(0, signature_end);
  request.version = text.substr(signature_end + 1, version_end - signature_end - 1);
  bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(version_end + 1));
  return request;
}

Result<void> install_request(const HelperRequest& request, std::string_view public_key,
                             const semver::Version& own_version, const std::filesystem::path& bundle) {
  if (!is_marked_bundle(bundle)) return install_error(bundle.string() + " is not a bundle");
  TRY(verify_signature(public_key, request.signature, request.version, false, request.package));
  // Whoever runs the helper may hand it any package signed with the
  // release key: one that names its version must be newer than the bundle
  // it replaces, so that an old release cannot be put back.
  minisign::Signature signature = TRY(minisign::read_signature_base64(request.signature));
  if (std::optional<std::string_view> named = minisign::signed_version(signature)) {
    std::optional<semver::Version> version = parse_version_text(*named);
    if (!version || !std::is_gt(semver::compare(*version, own_version))) {
      return install_error("the package was signed for version " + std::string(*named) +
                           ", which is not newer than the installed one");
    }
  }
  // Root's working folders of an update that was killed halfway: the
  // user's process cannot remove them.
  remove_leftovers(bundle);
  return replace_bundle(bundle, request.package, real_system_calls(),
                        {.signature = {}, .version = {}, .modes = Modes::FromPackage});
}

}  // namespace shell::updater
