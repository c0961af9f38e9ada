#include "shell/updater/replace.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include "shell/updater/unpack.h"

extern char** environ;

namespace shell::updater {

const char PRIVILEGED_SCRIPT[] = R"(set -u
bundle=$1
unpacked=$2
work=$(mktemp -d -- "$(dirname -- "$bundle")/.quillory-update-XXXXXX") || exit 1
trap 'rm -rf -- "$work"' EXIT
cp -R --preserve=mode,timestamps,links -- "$unpacked" "$work/new" || exit 1
mv -T -- "$bundle" "$work/current_app" || exit 1
mv -T -- "$work/new" "$bundle" && exit 0
# The new bundle could not take the old one's place: put the old one back,
# and keep it in the work folder should even that fail.
mv -T -- "$work/current_app" "$bundle" || trap - EXIT
exit 1
)";

namespace {

constexpr char ASIDE_PREFIX[] = ".quillory-update-old-";
constexpr char UNPACK_PREFIX[] = ".quillory-update-new-";
constexpr char ASIDE_NAME[] = "current_app";

int exchange_paths(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0) return 0;
  return errno;
}

int rename_path(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return 0;
  return errno;
}

int make_temp_dir(std::string& pattern) {
  if (::mkdtemp(pattern.data()) != nullptr) return 0;
  return errno;
}

bool is_permission_error(int error) {
  return error == EACCES || error == EPERM;
}

// A folder made with a fresh random name, removed with its content when the
// owner goes away unless it was kept.
class TempDir {
 public:
  TempDir() = default;
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    if (!path_.empty() && !kept_) {
      std::error_code ignored;
      std::filesystem::remove_all(path_, ignored);
    }
  }

  // Returns 0 or the errno of mkdtemp.
  int create(const SystemCalls& calls, const std::filesystem::path& parent, const char* prefix) {
    std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
    if (int error = calls.make_temp_dir(pattern); error != 0) return error;
    path_ = pattern;
    return 0;
  }
  const std::filesystem::path& path() const { return path_; }
  void keep() { kept_ = true; }

 private:
  std::filesystem::path path_;
  bool kept_ = false;
};

Error replace_error(std::string_view what, int error_number) {
  return Error::from_errno("installing the update: " + std::string(what), error_number);
}

// Runs the fixed script through pkexec, with the two paths as arguments of
// their own: no path is ever part of a shell command text.
Result<void> run_privileged(const std::filesystem::path& pkexec, const std::filesystem::path& bundle,
                            const std::filesystem::path& unpacked) {
  if (::access(pkexec.c_str(), X_OK) != 0) {
    return Error{"installing the update: administrator rights are needed and " + pkexec.string() +
                 " is not available"};
  }
  std::string program = pkexec.string();
  std::string shell = "/bin/sh";
  std::string dash_c = "-c";
  std::string script = PRIVILEGED_SCRIPT;
  std::string name = "quillory-update";
  std::string bundle_arg = bundle.string();
  std::string unpacked_arg = unpacked.string();
  std::vector<char*> argv = {program.data(), shell.data(),      dash_c.data(),       script.data(),
                             name.data(),    bundle_arg.data(), unpacked_arg.data(), nullptr};
  pid_t child = 0;
  int spawned = ::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (spawned != 0) return replace_error("cannot start " + program, spawned);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return replace_error("cannot wait for " + program, errno);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return success();
  if (WIFEXITED(status) && (WEXITSTATUS(status) == 126 || WEXITSTATUS(status) == 127)) {
    return Error{"installing the update: administrator rights were refused"};
  }
  return Error{"installing the update: the move with administrator rights failed"};
}

// Marks the bundle as changed for whatever watches it; a failure is of no
// consequence.
void touch(const std::filesystem::path& bundle) {
  ::utimensat(AT_FDCWD, bundle.c_str(), nullptr, 0);
}

}  // namespace

const SystemCalls& real_system_calls() {
  static const SystemCalls CALLS{exchange_paths, rename_path, make_temp_dir, "/usr/bin/pkexec"};
  return CALLS;
}

Result<void> replace_bundle(const std::filesystem::path& bundle, std::span<const std::uint8_t> package,
                            const SystemCalls& calls) {
  std::error_code error;
  std::filesystem::path parent = std::filesystem::canonical(bundle.parent_path(), error);
  if (error) return replace_error("cannot resolve the bundle's folder", error.value());

  // Beside the bundle when the user may write there; otherwise in the
  // system's temporary folder, and the move runs with administrator rights.
  TempDir aside;
  TempDir unpacked;
  bool privileged = false;
  if (int made = aside.create(calls, parent, ASIDE_PREFIX); made != 0) {
    if (!is_permission_error(made)) return replace_error("cannot make a folder beside the bundle", made);
    privileged = true;
    std::filesystem::path temp =
        std::filesystem::canonical(std::filesystem::temp_directory_path(error), error);
    if (error) return replace_error("cannot find the temporary folder", error.value());
    parent = temp;
  }
  if (int made = unpacked.create(calls, parent, UNPACK_PREFIX); made != 0) {
    return replace_error("cannot make the unpack folder", made);
  }

  // The unpack folder becomes the bundle folder itself: it gets the
  // installed bundle's permissions, not the owner-only ones of a fresh
  // temporary folder, so that an update does not lock other users out.
  struct stat installed {};
  if (::stat(bundle.c_str(), &installed) != 0) return replace_error("cannot read the bundle", errno);
  if (::chmod(unpacked.path().c_str(), installed.st_mode & 0777) != 0) {
    return replace_error("cannot set the unpack folder's permissions", errno);
  }

  TRY(unpack_package(package, unpacked.path()));

  if (!privileged) {
    int swapped = calls.exchange(unpacked.path(), bundle);
    if (swapped == 0) {
      // The unpack folder now holds the old bundle, which goes with it.
      touch(bundle);
      return success();
    }
    if (is_permission_error(swapped)) {
      privileged = true;
    } else if (swapped != EINVAL && swapped != ENOSYS && swapped != ENOTSUP) {
      return replace_error("cannot put the new bundle in place", swapped);
    }
  }

  if (!privileged) {
    // No swap in one step on this filesystem: move the bundle aside, then
    // the new one in, and the old one back should that fail.
    std::filesystem::path old_bundle = aside.path() / ASIDE_NAME;
    int moved = calls.rename(bundle, old_bundle);
    if (is_permission_error(moved)) {
      privileged = true;
    } else if (moved != 0) {
      return replace_error("cannot move the installed bundle aside", moved);
    } else {
      if (int placed = calls.rename(unpacked.path(), bundle); placed != 0) {
        if (int restored = calls.rename(old_bundle, bundle); restored != 0) {
          aside.keep();
          return replace_error("cannot put the new bundle in place, nor the old one back; it is kept at " +
                                   old_bundle.string(),
                               placed);
        }
        return replace_error("cannot put the new bundle in place; the old one is back", placed);
      }
      touch(bundle);
      return success();
    }
  }

  TRY(run_privileged(calls.pkexec, bundle, unpacked.path()));
  touch(bundle);
  return success();
}

}  // namespace shell::updater
