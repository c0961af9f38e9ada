#include "shell/updater/replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

#include "shell/common/ascii.h"
#include "shell/common/ignored_error.h"
#include "shell/common/spawn.h"
#include "shell/common/unique_fd.h"
#include "shell/updater/bundle.h"
#include "shell/updater/unpack.h"

namespace shell::updater {

const char PRIVILEGED_SCRIPT[] = R"SCRIPT(set -u
bundle=$1
unpacked=$2
folder=$(dirname -- "$bundle")
work=$(mktemp -d -- "$folder/.quillory-update-XXXXXX") || exit 1
trap 'rm -rf -- "$work"' EXIT
cp -R --preserve=mode,timestamps,links -- "$unpacked" "$work/new" || exit 1
# The copy reaches the disk before it takes the bundle's place.
sync -f -- "$work/new" || exit 1
mv -T -- "$bundle" "$work/current_app" || exit 1
if mv -T -- "$work/new" "$bundle"; then
  sync -- "$folder"
  exit 0
fi
# The new bundle could not take the old one's place: put the old one back,
# and keep it in the work folder should even that fail.
mv -T -- "$work/current_app" "$bundle" || trap - EXIT
exit 1
)SCRIPT";

namespace {

constexpr char ASIDE_PREFIX[] = ".quillory-update-old-";
constexpr char UNPACK_PREFIX[] = ".quillory-update-new-";
// The privileged script's work folder beside the bundle.
constexpr char SCRIPT_PREFIX[] = ".quillory-update-";
constexpr char ASIDE_NAME[] = "current_app";
// mkdtemp and mktemp fill in six characters.
constexpr std::size_t RANDOM_LENGTH = 6;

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

int sync_path(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  int result = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return result;
}

int sync_file_system(int folder) {
  return ::syncfs(folder) == 0 ? 0 : errno;
}

// remove_all, also through folders without write permission for their
// owner (a bundle folder of mode 0555, moved aside by an update): each
// folder the user owns is made writable before its content goes.
void remove_tree(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  std::error_code ignored;
  auto make_writable = [&](const fs::path& folder) {
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add | fs::perm_options::nofollow,
                    ignored);
  };
  if (fs::is_directory(fs::symlink_status(root, ignored))) {
    make_writable(root);
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ignored),
         end;
         it != end; it.increment(ignored)) {
      if (it->is_directory(ignored) && !it->is_symlink(ignored)) make_writable(it->path());
    }
  }
  fs::remove_all(root, ignored);
}

bool is_leftover_name(const std::string& name) {
  for (const char* prefix : {ASIDE_PREFIX, UNPACK_PREFIX, SCRIPT_PREFIX}) {
    std::string_view rest(name);
    if (!rest.starts_with(prefix)) continue;
    rest.remove_prefix(std::string_view(prefix).size());
    if (rest.size() != RANDOM_LENGTH) continue;
    bool random = true;
    for (char c : rest) {
      random = random && is_ascii_alphanumeric(c);
    }
    if (random) return true;
  }
  return false;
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
    if (!path_.empty() && !kept_) remove_tree(path_);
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
  Result<int> ended = spawn_and_wait(pkexec, {pkexec.string(), "/bin/sh", "-c", PRIVILEGED_SCRIPT,
                                              "quillory-update", bundle.string(), unpacked.string()});
  if (ended.is_error()) return Error{"installing the update: " + ended.error().description};
  const int status = ended.value();
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return success();
  if (WIFEXITED(status) && (WEXITSTATUS(status) == 126 || WEXITSTATUS(status) == 127)) {
    return Error{"installing the update: administrator rights were refused"};
  }
  return Error{"installing the update: the move with administrator rights failed"};
}

// Syncs the bundle's folder after a move. The bundle already stands at its
// path by then, so a failure does not fail the update, which it cannot
// undo; it is only noted.
void sync_folder(const SystemCalls& calls, const std::filesystem::path& folder) {
  if (const int error = calls.sync(folder); error != 0) {
    report_ignored_error("installing the update", Error::from_errno("cannot sync " + folder.string(), error));
  }
}

// Marks the bundle as changed for whatever watches it; a failure is of no
// consequence.
void touch(const std::filesystem::path& bundle) {
  ::utimensat(AT_FDCWD, bundle.c_str(), nullptr, 0);
}

// Whose rights the new bundle is put in place with.
enum class Rights { User, Administrator };

// How a way of putting the new bundle in place ended when it did not fail.
enum class Placement {
  Done,
  // The filesystem cannot do it this way; another way may.
  Unsupported,
  // The user may not; only the move with administrator rights can.
  NeedsRights,
};

// Makes the folders an update works in: beside the bundle when the user may
// write there, and then the move runs with the user's rights; otherwise the
// unpack folder goes to the system's temporary folder, and the move runs
// with administrator rights.
Result<Rights> make_work_folders(const SystemCalls& calls, const std::filesystem::path& parent,
                                 TempDir& aside, TempDir& unpacked) {
  const int beside = aside.create(calls, parent, ASIDE_PREFIX);
  if (beside == 0) {
    if (int made = unpacked.create(calls, parent, UNPACK_PREFIX); made != 0) {
      return replace_error("cannot make the unpack folder", made);
    }
    return Rights::User;
  }
  if (!is_permission_error(beside)) return replace_error("cannot make a folder beside the bundle", beside);
  std::error_code error;
  std::filesystem::path temp = std::filesystem::canonical(std::filesystem::temp_directory_path(error), error);
  if (error) return replace_error("cannot find the temporary folder", error.value());
  if (int made = unpacked.create(calls, temp, UNPACK_PREFIX); made != 0) {
    return replace_error("cannot make the unpack folder", made);
  }
  return Rights::Administrator;
}

// Unpacks `package` into `unpacked` and checks its layout. The unpack folder
// becomes the bundle folder itself: it gets the installed bundle's
// permissions, not the owner-only ones of a fresh temporary folder, so that
// an update does not lock other users out. Only after unpacking: a bundle
// folder without write permission (mode 0555) must not stop the unpacking
// into it.
Result<void> unpack_new_bundle(std::span<const std::uint8_t> package, const std::filesystem::path& bundle,
                               const std::filesystem::path& unpacked) {
  TRY(unpack_package(package, unpacked));
  if (Result<void> layout = check_bundle_layout(unpacked); layout.is_error()) {
    return Error{"installing the update: " + layout.error().description};
  }
  struct stat installed {};
  if (::stat(bundle.c_str(), &installed) != 0) return replace_error("cannot read the bundle", errno);
  if (::chmod(unpacked.c_str(), installed.st_mode & 0777) != 0) {
    return replace_error("cannot set the unpack folder's permissions", errno);
  }
  return success();
}

// Swaps the new bundle and the installed one in one step, once the
// unpacked files are on the disk. The unpack folder then holds the old
// bundle, which goes with it.
//
// One sync of the whole filesystem covers every file, folder and link that
// unpacking wrote, as they were last written: nothing is opened again by
// its path, which a later entry of the package may have replaced, or whose
// mode may let even its owner not read it. It is also far quicker than one
// fsync per file for a bundle of many small files. `unpacked_folder` was
// opened before unpacking began, so that the sync reports a failure to
// write back any of them.
Result<Placement> swap_in_place(const SystemCalls& calls, const std::filesystem::path& bundle,
                                const std::filesystem::path& unpacked, const std::filesystem::path& parent,
                                const UniqueFd& unpacked_folder) {
  if (int synced = calls.sync_file_system(unpacked_folder.get()); synced != 0) {
    return replace_error("cannot sync the unpacked update to the disk", synced);
  }
  int swapped = calls.exchange(unpacked, bundle);
  if (swapped == 0) {
    sync_folder(calls, parent);
    touch(bundle);
    return Placement::Done;
  }
  if (is_permission_error(swapped)) return Placement::NeedsRights;
  if (swapped == EINVAL || swapped == ENOSYS || swapped == ENOTSUP) return Placement::Unsupported;
  return replace_error("cannot put the new bundle in place", swapped);
}

// Where the filesystem cannot swap in one step: moves the bundle aside,
// then the new one in, and the old one back should that fail. Nothing runs
// between the two moves, so that the bundle path is empty for as short a
// time as can be; should the process be killed even then, the old bundle
// waits in its folder, which is never cleaned away while the bundle path
// holds no bundle.
Result<Placement> move_aside_and_in(const SystemCalls& calls, const std::filesystem::path& bundle,
                                    const std::filesystem::path& new_bundle,
                                    const std::filesystem::path& parent, TempDir& aside) {
  const std::filesystem::path old_bundle = aside.path() / ASIDE_NAME;
  int moved = calls.rename(bundle, old_bundle);
  int placed = moved == 0 ? calls.rename(new_bundle, bundle) : 0;
  if (is_permission_error(moved)) return Placement::NeedsRights;
  if (moved != 0) return replace_error("cannot move the installed bundle aside", moved);
  if (placed != 0) {
    if (int restored = calls.rename(old_bundle, bundle); restored != 0) {
      aside.keep();
      return replace_error(
          "cannot put the new bundle in place, nor the old one back; it is kept at " + old_bundle.string(),
          placed);
    }
    sync_folder(calls, parent);
    return replace_error("cannot put the new bundle in place; the old one is back", placed);
  }
  sync_folder(calls, parent);
  touch(bundle);
  return Placement::Done;
}

}  // namespace

const SystemCalls& real_system_calls() {
  static const SystemCalls CALLS{exchange_paths, rename_path,      make_temp_dir,
                                 sync_path,      sync_file_system, "/usr/bin/pkexec"};
  return CALLS;
}

Result<void> replace_bundle(const std::filesystem::path& bundle, std::span<const std::uint8_t> package,
                            const SystemCalls& calls) {
  std::error_code error;
  std::filesystem::path parent = std::filesystem::canonical(bundle.parent_path(), error);
  if (error) return replace_error("cannot resolve the bundle's folder", error.value());

  TempDir aside;
  TempDir unpacked;
  const Rights rights = TRY(make_work_folders(calls, parent, aside, unpacked));

  // Opened before anything is written into it: see swap_in_place.
  UniqueFd unpacked_folder(::open(unpacked.path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!unpacked_folder.valid()) return replace_error("cannot open the unpack folder", errno);
  TRY(unpack_new_bundle(package, bundle, unpacked.path()));

  if (rights == Rights::User) {
    Placement placed = TRY(swap_in_place(calls, bundle, unpacked.path(), parent, unpacked_folder));
    if (placed == Placement::Unsupported) {
      placed = TRY(move_aside_and_in(calls, bundle, unpacked.path(), parent, aside));
    }
    if (placed == Placement::Done) return success();
  }
  TRY(run_privileged(calls.pkexec, bundle, unpacked.path()));
  touch(bundle);
  return success();
}

void remove_leftovers(const std::filesystem::path& bundle) {
  if (!is_marked_bundle(bundle)) return;
  std::error_code error;
  std::filesystem::path parent = bundle.parent_path();
  uid_t user = ::geteuid();
  for (std::filesystem::directory_iterator it(parent, error), end; !error && it != end; it.increment(error)) {
    if (!is_leftover_name(it->path().filename().string())) continue;
    struct stat info {};
    if (::lstat(it->path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != user) continue;
    remove_tree(it->path());
  }
}

}  // namespace shell::updater
