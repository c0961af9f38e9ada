#include "shell/app/website_data.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "shell/common/ignored_error.h"
#include "shell/common/unique_fd.h"
#include "shell/window_state/window_state.h"

namespace shell {
namespace {

// Whether `path` is a folder of this user's itself, not a link to one.
bool is_own_folder(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
}

// The engine names its default folder after the program's executable, so
// that is where versions that did not choose a folder kept local storage
// and the like. The first start with a folder of its own takes it over, so
// nothing the user had is left behind.
std::filesystem::path take_over_default_folder(const std::filesystem::path& folder) {
  const char* program = g_get_prgname();
  std::error_code error;
  if (!program || !*program || std::filesystem::exists(folder, error) || error) return folder;
  std::filesystem::path earlier = std::filesystem::path(g_get_user_data_dir()) / program;
  if (!is_own_folder(earlier)) return folder;
  std::filesystem::create_directories(folder.parent_path(), error);
  if (!error && ::rename(earlier.c_str(), folder.c_str()) == 0) return folder;
  // Not movable (another file system, say): the data stays in use where it is.
  return earlier;
}

// Creates the cookie file with mode 0600 before the engine opens it: SQLite
// would make it readable by everyone the umask lets through, and gives its
// journal the mode of the database file.
Result<void> make_private_file(const std::filesystem::path& file) {
  int fd = -1;
  do {
    fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
  } while (fd < 0 && errno == EINTR);
  const UniqueFd opened(fd);
  if (!opened.valid()) return Error::from_errno("cannot create " + file.string(), errno);
  if (::fchmod(opened.get(), 0600) != 0) return Error::from_errno("cannot protect " + file.string(), errno);
  return success();
}

// The folders for the engine, made private; nothing when they cannot be.
std::optional<std::pair<std::filesystem::path, std::filesystem::path>> private_folders(
    std::string_view identifier) {
  auto data = window_state::default_path(identifier, WEBSITE_DATA_FOLDER);
  if (!data) return std::nullopt;
  std::filesystem::path data_folder = take_over_default_folder(*data);
  std::filesystem::path cache_folder =
      std::filesystem::path(g_get_user_cache_dir()) / std::string(identifier);
  for (const auto& folder : {data_folder, cache_folder}) {
    auto made = make_private_folder(folder);
    if (made.is_error()) {
      report_ignored_error("keeping website data", made.error());
      return std::nullopt;
    }
  }
  auto cookies = make_private_file(data_folder / COOKIE_FILE);
  if (cookies.is_error()) {
    report_ignored_error("keeping cookies", cookies.error());
    return std::nullopt;
  }
  return std::pair{data_folder, cache_folder};
}

}  // namespace

Result<void> make_private_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder.parent_path(), error);
  if (error) return Error{"cannot create " + folder.parent_path().string() + ": " + error.message()};
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return Error::from_errno("cannot create " + folder.string(), errno);
  }
  if (!is_own_folder(folder)) return Error{folder.string() + " is not a folder of this user's"};
  if (::chmod(folder.c_str(), 0700) != 0) {
    return Error::from_errno("cannot protect " + folder.string(), errno);
  }
  return success();
}

GObjectPtr<WebKitWebContext> make_web_context(std::string_view identifier) {
  auto folders = private_folders(identifier);
  if (!folders) return GObjectPtr<WebKitWebContext>(webkit_web_context_new_ephemeral());
  const auto& [data_folder, cache_folder] = *folders;
  GObjectPtr<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
      "base-data-directory", data_folder.c_str(), "base-cache-directory", cache_folder.c_str(), nullptr));
  // WebKit keeps cookies in memory unless told where to store them. The
  // SQLite store keeps only cookies with an expiry, as browsers do.
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager.get()),
                                               (data_folder / COOKIE_FILE).c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  return GObjectPtr<WebKitWebContext>(webkit_web_context_new_with_website_data_manager(manager.get()));
}

}  // namespace shell
