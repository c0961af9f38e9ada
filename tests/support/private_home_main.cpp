// The main function of the unit tests: every test process gets a home folder
// and XDG folders of its own, removed when it ends, so that nothing a test
// runs (the code under test, GLib, WebKit, child processes) writes into the
// real home.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

int main(int argc, char** argv) {
  std::error_code error;
  std::filesystem::path temp = std::filesystem::temp_directory_path(error);
  if (error) temp = "/tmp";
  std::string pattern = (temp / "quillory-home-XXXXXX").native();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 2;
  }
  const std::filesystem::path home(pattern);
  const struct {
    const char* variable;
    const char* folder;
  } folders[] = {
      {"XDG_DATA_HOME", "data"},   {"XDG_CONFIG_HOME", "config"},  {"XDG_CACHE_HOME", "cache"},
      {"XDG_STATE_HOME", "state"}, {"XDG_RUNTIME_DIR", "runtime"},
  };
  ::setenv("HOME", home.c_str(), 1);
  for (const auto& [variable, folder] : folders) {
    const std::filesystem::path path = home / folder;
    std::filesystem::create_directory(path);
    ::chmod(path.c_str(), 0700);
    ::setenv(variable, path.c_str(), 1);
  }

  testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  std::filesystem::remove_all(home, error);
  return status;
}
