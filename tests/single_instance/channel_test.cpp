/*
 * Tests the single-instance channel. channel_stem turns a bundle identifier into a file stem;
 * channel_path places the socket in the runtime folder when one is given, and otherwise in a
 * private per-user folder under the temporary folder, which it checks before use. connect_to and
 * listen_at treat a leftover socket as nobody listening, and lock_file holds an exclusive flock
 * for as long as its descriptor is open.
 */
#include "shell/single_instance/channel.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>

#include "tests/support/temp_folder.h"

namespace shell::single_instance {
namespace {

using ::tests::TempFolder;

// lstat reports a symbolic link itself rather than its target.
mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode;
}

// A socket file as a run that aborted leaves it: bound, then closed without
// being removed.
void leave_stale_socket(const std::filesystem::path& path) {
  // The descriptor closes when fd leaves scope, without any unlink, so a bound file with no
  // listener stays behind.
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(::listen(fd.get(), 1), 0);
}

// Dots and hyphens become underscores, and "_si" is appended.
TEST(ChannelTest, StemFollowsTheBundleIdentifier) {
  const struct {
    const char* identifier;
    const char* stem;
  } cases[] = {
      {"app.quillory.desktop", "app_quillory_desktop_si"},
      {"app.quillory.e2e", "app_quillory_e2e_si"},
      {"com.my-company.Writer", "com_my_company_Writer_si"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(channel_stem(c.identifier), c.stem) << c.identifier;
  }
}

TEST(ChannelTest, UsesTheRuntimeFolderWhenThereIsOne) {
  TempFolder runtime;
  TempFolder temp;
  // Fields in order: runtime folder, temporary folder, user id.
  ChannelEnvironment env{runtime.path().native(), temp.path().native(), ::geteuid()};
  const auto path = channel_path("app.quillory.desktop", env);
  ASSERT_FALSE(path.is_error()) << path.error().description;
  EXPECT_EQ(path.value(), runtime.path() / "app_quillory_desktop_si.sock");
  EXPECT_TRUE(std::filesystem::is_empty(temp.path())) << "nothing is made under the temporary folder";
}

TEST(ChannelTest, MakesAPrivateFolderUnderTheTemporaryFolderOtherwise) {
  TempFolder temp;
  const uid_t uid = ::geteuid();
  ChannelEnvironment env{std::nullopt, temp.path().native(), uid};
  // However restrictive or loose the umask, the folder ends up 0700.
  for (const mode_t mask : {mode_t{0022}, mode_t{0777}, mode_t{0}}) {
    SCOPED_TRACE(mask);
    const mode_t old_mask = ::umask(mask);
    const auto path = channel_path("app.quillory.desktop", env);
    ::umask(old_mask);
    ASSERT_FALSE(path.is_error()) << path.error().description;
    const auto folder = temp.path() / ("app_quillory_desktop_si-" + std::to_string(uid));
    EXPECT_EQ(path.value(), folder / "app_quillory_desktop_si.sock");
    EXPECT_TRUE(S_ISDIR(mode_of(folder)));
    EXPECT_EQ(mode_of(folder) & 0777, 0700u);
    // Removed each round, so every mask creates the folder afresh.
    std::filesystem::remove(folder);
  }
}

TEST(ChannelTest, RefusesAFolderOthersCouldUse) {
  TempFolder temp;
  const uid_t uid = ::geteuid();
  const auto folder = temp.path() / ("app_quillory_desktop_si-" + std::to_string(uid));
  const auto elsewhere = temp.path() / "elsewhere";
  std::filesystem::create_directory(elsewhere);
  ::chmod(elsewhere.c_str(), 0700);

  const auto folder_with_mode = [&](mode_t mode) {
    // folder is captured by reference; it outlives cases, which holds the closures.
    return [&folder, mode] {
      std::filesystem::create_directory(folder);
      ::chmod(folder.c_str(), mode);
    };
  };
  const struct {
    const char* name;
    std::function<void()> arrange;
  } cases[] = {
      {"open to the group", folder_with_mode(0770)},
      {"open to everyone", folder_with_mode(0777)},
      {"readable by others", folder_with_mode(0704)},
      {"a symbolic link to a private folder",
       [&] { std::filesystem::create_directory_symlink(elsewhere, folder); }},
      {"a plain file", [&] { std::ofstream(folder) << "x"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    const auto path =
        channel_path("app.quillory.desktop", ChannelEnvironment{std::nullopt, temp.path().native(), uid});
    EXPECT_TRUE(path.is_error());
    std::filesystem::remove(folder);
  }
}

TEST(ChannelTest, RefusesAFolderOfAnotherUser) {
  // Handing a folder to another user takes chown, which needs root.
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to give a folder to another user";
  }
  TempFolder temp;
  const uid_t nobody = 65534;
  // The per-user folder name for uid 0, the uid passed in the environment below.
  const auto folder = temp.path() / "app_quillory_desktop_si-0";
  std::filesystem::create_directory(folder);
  ::chmod(folder.c_str(), 0700);
  ASSERT_EQ(::chown(folder.c_str(), nobody, nobody), 0);
  const auto path =
      channel_path("app.quillory.desktop", ChannelEnvironment{std::nullopt, temp.path().native(), 0});
  ASSERT_TRUE(path.is_error());
  EXPECT_NE(path.error().description.find("belongs to user 65534"), std::string::npos)
      << path.error().description;
}

TEST(ChannelTest, RefusesAPathTooLongForASocketAddress) {
  TempFolder temp;
  // 120 characters plus the temporary path already exceed the 108 bytes of sun_path on Linux.
  const std::string deep = temp.path().native() + "/" + std::string(120, 'd');
  const auto path =
      channel_path("app.quillory.desktop", ChannelEnvironment{deep, temp.path().native(), ::geteuid()});
  ASSERT_TRUE(path.is_error());
  EXPECT_NE(path.error().description.find("too long"), std::string::npos);
}

TEST(ChannelTest, FindsNobodyWhereNoSocketIsOrAStaleOneIs) {
  TempFolder temp;
  const auto path = temp.path() / "x_si.sock";
  // A missing socket is not an error: it yields an empty optional, meaning no instance is running.
  auto missing = connect_to(path);
  ASSERT_FALSE(missing.is_error()) << missing.error().description;
  EXPECT_FALSE(missing.value().has_value());

  leave_stale_socket(path);
  // Connecting to a file with no listener is refused, and that is also reported as nobody, not as
  // an error.
  auto stale = connect_to(path);
  ASSERT_FALSE(stale.is_error()) << stale.error().description;
  EXPECT_FALSE(stale.value().has_value());
}

TEST(ChannelTest, ListensInPlaceOfAStaleSocket) {
  TempFolder temp;
  const auto path = temp.path() / "x_si.sock";
  leave_stale_socket(path);
  // listen_at must replace the stale socket file rather than fail because the path is taken.
  auto listening = listen_at(path);
  ASSERT_FALSE(listening.is_error()) << listening.error().description;
  auto connection = connect_to(path);
  ASSERT_FALSE(connection.is_error()) << connection.error().description;
  ASSERT_TRUE(connection.value().has_value());
  // The peer's uid comes from the connected descriptor, and a self-connection must report this
  // process's own uid.
  const auto peer = peer_uid(connection.value()->get());
  ASSERT_FALSE(peer.is_error());
  EXPECT_EQ(peer.value(), ::geteuid());
}

TEST(ChannelTest, LeavesAFileThatIsNotASocketAlone) {
  TempFolder temp;
  const auto path = temp.path() / "x_si.sock";
  std::ofstream(path) << "someone's data";
  // Only a socket may be replaced; a regular file causes an error and its content is left intact.
  EXPECT_TRUE(listen_at(path).is_error());
  std::ifstream in(path);
  std::string content;
  std::getline(in, content);
  EXPECT_EQ(content, "someone's data");
}

TEST(ChannelTest, LockIsHeldUntilItsDescriptorCloses) {
  TempFolder temp;
  const auto path = temp.path() / "x_si.sock.lock";
  auto lock = lock_file(path);
  ASSERT_FALSE(lock.is_error()) << lock.error().description;
  // The lock file is created readable and writable by its owner only.
  EXPECT_EQ(mode_of(path) & 0777, 0600u);

  // Another process cannot take it meanwhile.
  const auto try_in_child = [&] {
    // The child opens the file on its own and tries a non-blocking exclusive flock; exit status 0
    // means it got the lock.
    const pid_t child = ::fork();
    if (child == 0) {
      const int fd = ::open(path.c_str(), O_RDWR);
      _exit(::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
  EXPECT_FALSE(try_in_child());
  // Resetting closes the descriptor, which releases the lock, so the next child succeeds.
  lock.value().reset();
  EXPECT_TRUE(try_in_child());
}

}  // namespace
}  // namespace shell::single_instance
