// Every test process runs with a home and XDG folders of its own, apart from
// the real home of the user who runs the tests.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

TEST(PrivateHome, EveryTestRunsWithAHomeOfItsOwn) {
  const passwd* user = ::getpwuid(::geteuid());
  ASSERT_NE(user, nullptr);
  const std::filesystem::path real_home = std::filesystem::weakly_canonical(user->pw_dir);
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  const auto private_home = std::filesystem::canonical(home);
  EXPECT_NE(private_home, real_home);
  for (const char* name :
       {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
    SCOPED_TRACE(name);
    const char* value = std::getenv(name);
    ASSERT_NE(value, nullptr);
    const auto folder = std::filesystem::canonical(value);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    // Inside the private home, never inside the real one.
    EXPECT_EQ(folder.native().rfind(private_home.native() + "/", 0), 0u) << folder;
    EXPECT_NE(folder.native().rfind(real_home.native() + "/", 0), 0u) << folder;
  }
}

}  // namespace
