#include "shell/updater/replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

#include "shell/common/ascii.h"
#include "shell/common/ignored_error.h"
#include "shell/common/unique_fd.h"
#include "shell/updater/bundle.h"
#include "shell/updater/privileged.h"
#include "shell/updater/unpack.h"

namespace shell::updater {

namespace {

constexpr char ASIDE_PREFIX[] = ".quillory-update-old-";
constexpr char UNPACK_PREFIX[] = ".quillory-update-new-";
// The work folder of the earlier privileged script beside the bundle: an
// update killed halfway may still have left one.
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

// Has the bundle's update helper install the package as root.
Result<void> install_as_administrator(const SystemCalls& calls, const std::filesystem::path& parent,
                                      const std::filesystem::path& bundle,
                                      std::span<const std::uint8_t> package, const ReplaceOptions& options) {
  const std::filesystem::path helper = parent / bundle.filename() / UPDATE_HELPER;
  return install_with_rights(calls.pkexec, helper, package, options.signature, options.version);
}

// How a way of putting the new bundle in place ended when it did not fail.
enum class Placement {
  Done,
  // The filesystem cannot do it this way; another way may.
  Unsupported,
  // The user may not; only the move with administrator rights can.
  NeedsRights,
};

// Makes the folders an update works in beside the bundle when the user may
// write there, and then the move runs with the user's rights; otherwise
// none, and the update helper does it all with administrator rights.
Result<Rights> make_work_folders(const SystemCalls& calls, const std::filesystem::path& parent,
                                 TempDir& aside, TempDir& unpacked) {
  const int beside = aside.create(calls, parent, ASIDE_PREFIX);
  if (is_permission_error(beside)) return Rights::Administrator;
  if (beside != 0) return replace_error("cannot make a folder beside the bundle", beside);
  if (int made = unpacked.create(calls, parent, UNPACK_PREFIX); made != 0) {
    return replace_error("cannot make the unpack folder", made);
  }
  return Rights::User;
}

// Unpacks `package` into `unpacked` and checks its layout. The unpack folder
// becomes the bundle folder itself: it gets the installed bundle's
// permissions, not the owner-only ones of a fresh temporary folder, so that
// an update does not lock other users out. Only after unpacking: a bundle
// folder without write permission (mode 0555) must not stop the unpacking
// into it.
Result<void> unpack_new_bundle(std::span<const std::uint8_t> package, const std::filesystem::path& bundle,
                               const std::filesystem::path& unpacked, Modes modes) {
  TRY(unpack_package(package, unpacked, modes));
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
                            const SystemCalls& calls, const ReplaceOptions& options) {
  std::error_code error;
  std::filesystem::path parent = std::filesystem::canonical(bundle.parent_path(), error);
  if (error) return replace_error("cannot resolve the bundle's folder", error.value());

  TempDir aside;
  TempDir unpacked;
  if (TRY(make_work_folders(calls, parent, aside, unpacked)) == Rights::Administrator) {
    return install_as_administrator(calls, parent, bundle, package, options);
  }

  // Opened before anything is written into it: see swap_in_place.
  UniqueFd unpacked_folder(::open(unpacked.path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!unpacked_folder.valid()) return replace_error("cannot open the unpack folder", errno);
  TRY(unpack_new_bundle(package, bundle, unpacked.path(), options.modes));

  Placement placed = TRY(swap_in_place(calls, bundle, unpacked.path(), parent, unpacked_folder));
  if (placed == Placement::Unsupported) {
    placed = TRY(move_aside_and_in(calls, bundle, unpacked.path(), parent, aside));
  }
  if (placed == Placement::Done) return success();
  // The folder beside the bundle could be written but the bundle not moved:
  // what was unpacked here goes, and the helper starts afresh as root.
  remove_tree(unpacked.path());
  return install_as_administrator(calls, parent, bundle, package, options);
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
