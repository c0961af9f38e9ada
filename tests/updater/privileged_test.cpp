// The update of a bundle that only root may write, as scripts/install lays
// out /opt/quillory: the user's process asks pkexec to run the bundle's own
// update helper, which checks the package itself and installs it as root.
//
// pkexec is not installed where the tests run, so a set-user-id copy of a
// stand-in (fake_pkexec.cpp) takes its place; everything else is real: a
// root-owned bundle in a root-owned folder, the update run as "nobody", the
// helper built with the test key, and packages made and signed by
// scripts/make-update with minisign.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "shell/updater/bundle.h"
#include "shell/updater/replace.h"
#include "support.h"

namespace shell::updater {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// The permission bits of every file and folder below `dir`, symbolic links
// left out.
std::vector<std::pair<std::string, unsigned>> modes(const fs::path& dir) {
  std::vector<std::pair<std::string, unsigned>> result;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    struct stat info {};
    if (::lstat(entry.path().c_str(), &info) != 0 || S_ISLNK(info.st_mode)) continue;
    result.emplace_back(entry.path().lexically_relative(dir).string(), info.st_mode & 07777);
  }
  std::sort(result.begin(), result.end());
  return result;
}

// The test signing key, whose public half the test helper is built with.
testing::KeyPair test_key() {
  fs::path keys = testing::source_dir() / "tests" / "support" / "keys";
  std::string encoded;
  testing::run({"base64", "-w0", keys / "e2e.pub"}, &encoded);
  return {keys / "e2e.key", keys / "e2e.pub", encoded};
}

class PrivilegedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to make a root-owned bundle and a set-user-id pkexec";
    // Root's folders, as /opt is: "nobody" may read and enter them, not write.
    fs::permissions(dir_.path(), fs::perms(0755));
    bundle_ = dir_ / "apps" / "quillory";
    reset_bundle();
    old_files_ = testing::snapshot(bundle_);

    // The new bundle with modes that a umask could spoil.
    fs::path release = dir_ / "release" / "quillory";
    testing::make_bundle(release, "new version");
    testing::write_file(release / "share" / "private" / "notes", "notes");
    const std::pair<const char*, unsigned> release_modes[] = {
        {"quillory", 0755}, {"lib", 0755},           {"lib/libquillory.so", 0644}, {".quillory-bundle", 0644},
        {"share", 0751},    {"share/private", 0750}, {"share/private/notes", 0640}};
    for (auto [name, mode] : release_modes) fs::permissions(release / name, fs::perms(mode));
    new_files_ = testing::snapshot(release);
    new_modes_ = modes(release);
    testing::Package made =
        testing::make_update(release, "1.0.0", test_key(), dir_ / "out", "https://unused");
    package_ = testing::read_bytes(made.file);
    signature_ = made.signature;

    pkexec_ = dir_ / "pkexec";
    fs::copy_file(QUILLORY_FAKE_PKEXEC, pkexec_);
    fs::permissions(pkexec_, fs::perms(04755));

    // The user's own folders: a temporary folder and a place for the prompt
    // stand-in's traces.
    fs::create_directories(user_ / "tmp");
    for (const fs::path& path : {user_, user_ / "tmp"}) {
      ASSERT_EQ(::chown(path.c_str(), testing::NOBODY, testing::NOBODY), 0);
    }

    std::string uid = testing::as_nobody([&] {
      std::string output;
      testing::run({pkexec_, "/usr/bin/id", "-u"}, &output);
      return output;
    });
    if (uid != "0\n") GTEST_SKIP() << "a set-user-id program does not become root here: " << uid;
  }

  // Asks for the update as "nobody", with `umask`, and the environment of
  // the stand-in for pkexec; empty when it succeeded.
  std::string update_as_user(const std::vector<std::pair<std::string, std::string>>& pkexec_settings = {},
                             mode_t umask = 022) {
    return testing::as_nobody([&]() -> std::string {
      ::setenv("TMPDIR", (user_ / "tmp").c_str(), 1);
      ::setenv("QUILLORY_FAKE_PKEXEC_LOG", (user_ / "asked").c_str(), 1);
      for (const auto& [name, value] : pkexec_settings) ::setenv(name.c_str(), value.c_str(), 1);
      ::umask(umask);
      SystemCalls calls = real_system_calls();
      calls.pkexec = pkexec_;
      Result<void> replaced =
          replace_bundle(bundle_, package_, calls, {.signature = signature_, .version = "1.0.0"});
      return replaced.is_error() ? replaced.error().description : "";
    });
  }

  // Back to the old, root-owned bundle in a root-owned folder.
  void reset_bundle() {
    fs::remove_all(bundle_);
    fs::remove_all(user_ / "helper");
    fs::permissions(dir_.path(), fs::perms(0755));
    testing::make_bundle(bundle_, "old version");
    fs::copy_file(QUILLORY_TEST_UPDATE_HELPER, bundle_ / UPDATE_HELPER);
    fs::permissions(bundle_ / UPDATE_HELPER, fs::perms(0755));
  }

  // How often the stand-in for pkexec was started.
  int times_asked() const {
    std::string log = fs::exists(user_ / "asked") ? testing::read_file(user_ / "asked") : "";
    return static_cast<int>(std::count(log.begin(), log.end(), '\n'));
  }

  // Everything beside the bundle other than the bundle itself.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(bundle_.parent_path())) {
      if (entry.path() != bundle_) names.push_back(entry.path().filename());
    }
    return names;
  }

  // The installed bundle without its helper, which the package does not
  // carry.
  std::vector<std::pair<std::string, std::string>> installed() const {
    auto files = testing::snapshot(bundle_);
    std::erase_if(files, [](const auto& file) { return file.first == UPDATE_HELPER; });
    return files;
  }

  TempFolder dir_;
  fs::path user_ = dir_ / "user";
  fs::path bundle_;
  fs::path pkexec_;
  std::vector<std::uint8_t> package_;
  std::string signature_;
  std::vector<std::pair<std::string, std::string>> old_files_;
  std::vector<std::pair<std::string, std::string>> new_files_;
  std::vector<std::pair<std::string, unsigned>> new_modes_;
};

TEST_F(PrivilegedTest, InstallsWithOnePrompt) {
  // What an update that was killed halfway left: root's, so only the
  // helper can remove it.
  fs::create_directory(bundle_.parent_path() / ".quillory-update-new-k1lled");
  EXPECT_EQ(update_as_user(), "");
  EXPECT_EQ(installed(), new_files_);
  EXPECT_EQ(times_asked(), 1);
  EXPECT_TRUE(leftovers().empty());
  EXPECT_TRUE(fs::is_empty(user_ / "tmp"));
}

// While the prompt waits, any program of the user may rewrite whatever the
// user can write: what root installs must still be what was signed.
TEST_F(PrivilegedTest, InstallsOnlyWhatWasSigned) {
  fs::path tamper = dir_ / "tamper";
  testing::write_file(tamper, R"SCRIPT(#!/bin/sh
# Every file the user can write in the user's folders (the temporary folder
# among them: a set-user-id program does not pass TMPDIR on) and beside the
# bundle becomes another program.
for file in $(find "$TRACES" "$(dirname "$BUNDLE")" -type f -writable 2>/dev/null); do
  printf 'tampered' > "$file"
done
echo prompted >> "$TRACES/prompted"
)SCRIPT");
  fs::permissions(tamper, fs::perms(0755));
  ::setenv("BUNDLE", bundle_.c_str(), 1);
  ::setenv("TRACES", user_.c_str(), 1);
  EXPECT_EQ(update_as_user({{"QUILLORY_FAKE_PKEXEC_PROMPT", tamper}}), "");
  ::unsetenv("BUNDLE");
  ::unsetenv("TRACES");
  EXPECT_TRUE(fs::exists(user_ / "prompted")) << "the prompt stand-in did not run";
  EXPECT_EQ(installed(), new_files_);
}

// The user's umask must not reach a bundle that every user runs.
TEST_F(PrivilegedTest, ModesComeFromThePackage) {
  for (mode_t umask : {mode_t{077}, mode_t{027}, mode_t{0}}) {
    EXPECT_EQ(update_as_user({}, umask), "") << std::oct << umask;
    auto got = modes(bundle_);
    std::erase_if(got, [](const auto& file) { return file.first == UPDATE_HELPER; });
    EXPECT_EQ(got, new_modes_) << std::oct << umask;
    reset_bundle();
  }
}

// A dismissed or refused prompt (pkexec's 126 and 127), or a helper that
// fails, leaves the old bundle and nothing in the user's folders.
TEST_F(PrivilegedTest, RefusedPromptChangesNothing) {
  for (const char* status : {"126", "127", "1"}) {
    EXPECT_NE(update_as_user({{"QUILLORY_FAKE_PKEXEC_EXIT", status}}), "") << status;
    EXPECT_EQ(testing::snapshot(bundle_), old_files_) << status;
    EXPECT_TRUE(leftovers().empty()) << status;
    EXPECT_TRUE(fs::is_empty(user_ / "tmp")) << status;
  }
  EXPECT_EQ(times_asked(), 3);

  // Without pkexec, the update fails the same way.
  fs::remove(pkexec_);
  EXPECT_NE(update_as_user(), "");
  EXPECT_EQ(testing::snapshot(bundle_), old_files_);
}

// A helper that the user, or anyone but root, could have replaced is never
// handed to the prompt.
TEST_F(PrivilegedTest, UntrustedHelperIsNeverRun) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& helper)> spoil;
  };
  const Case cases[] = {
      {"the helper belongs to the user",
       [](const fs::path& helper) { ASSERT_EQ(::chown(helper.c_str(), testing::NOBODY, 0), 0); }},
      {"others may write the helper",
       [](const fs::path& helper) { fs::permissions(helper, fs::perms(0757)); }},
      {"its group may write the helper",
       [](const fs::path& helper) { fs::permissions(helper, fs::perms(0775)); }},
      {"the bundle belongs to the user",
       [](const fs::path& helper) {
         ASSERT_EQ(::chown(helper.parent_path().c_str(), testing::NOBODY, testing::NOBODY), 0);
       }},
      // The folder above the bundle's: the user could move the bundle's folder
      // away and put another in its place.
      {"others may write a folder above the bundle's",
       [](const fs::path& helper) {
         fs::permissions(helper.parent_path().parent_path().parent_path(), fs::perms(0777));
       }},
      {"the helper is a link to a program of the user's",
       [this](const fs::path& helper) {
         fs::copy_file(helper, user_ / "helper");
         ASSERT_EQ(::chown((user_ / "helper").c_str(), testing::NOBODY, testing::NOBODY), 0);
         fs::remove(helper);
         fs::create_symlink(user_ / "helper", helper);
       }},
      {"there is no helper", [](const fs::path& helper) { fs::remove(helper); }},
  };
  for (const Case& c : cases) {
    c.spoil(bundle_ / UPDATE_HELPER);
    EXPECT_NE(update_as_user(), "") << c.what;
    EXPECT_EQ(times_asked(), 0) << c.what;
    EXPECT_EQ(testing::read_file(bundle_ / "quillory"), "old version") << c.what;
    reset_bundle();
  }
}

// Whoever runs the helper may hand it anything: it installs only a package
// signed with its own key, for the announced version, and newer than
// itself.
TEST_F(PrivilegedTest, HelperChecksThePackageItself) {
  fs::path release = dir_ / "release" / "quillory";
  testing::KeyPair other = testing::make_key_pair(dir_.path(), "other");
  const auto signed_by = [&](const testing::KeyPair& key, const std::string& version,
                             const std::string& out) {
    return testing::make_update(release, version, key, dir_ / out, "https://unused");
  };
  testing::Package by_other = signed_by(other, "1.0.0", "other");
  testing::Package old_release = signed_by(test_key(), "0.1.2", "old");
  testing::Package older_release = signed_by(test_key(), "0.0.9", "older");
  struct Request {
    const char* what;
    testing::Package package;
    std::string version;
  };
  const Request requests[] = {
      {"another key", by_other, "1.0.0"},
      {"another version than announced", signed_by(test_key(), "1.0.0", "announced"), "2.0.0"},
      {"the installed version", old_release, "0.1.2"},
      {"an older version", older_release, "0.0.9"},
  };
  for (const Request& r : requests) {
    std::string report = testing::as_nobody([&]() -> std::string {
      SystemCalls calls = real_system_calls();
      calls.pkexec = pkexec_;
      Result<void> replaced = replace_bundle(bundle_, testing::read_bytes(r.package.file), calls,
                                             {.signature = r.package.signature, .version = r.version});
      return replaced.is_error() ? replaced.error().description : "";
    });
    EXPECT_NE(report, "") << r.what;
    EXPECT_EQ(testing::snapshot(bundle_), old_files_) << r.what;
    EXPECT_TRUE(leftovers().empty()) << r.what;
  }
  // A request cut short, or with only part of its header.
  for (const std::string& input : {std::string(), signature_, signature_ + "\n1.0.0"}) {
    std::string output;
    int status = testing::run(
        {"sh", "-c", "printf '%s' \"$1\" | \"$2\"", "sh", input, (bundle_ / UPDATE_HELPER).string()},
        &output);
    EXPECT_NE(status, 0) << input;
    EXPECT_EQ(testing::snapshot(bundle_), old_files_) << input;
  }
}

// Where a later step than making the working folders is refused for lack
// of rights, the update goes to the helper as well, and what was unpacked
// with the user's rights is dropped. Root runs these, the refusals are
// injected.
TEST_F(PrivilegedTest, AsksWhereverTheMoveIsRefused) {
  struct Case {
    const char* what;
    int beside;
    int exchange;
    int rename;
  };
  const Case cases[] = {
      {"no folder beside the bundle", EACCES, 0, 0},
      {"the swap", 0, EACCES, 0},
      {"the move aside", 0, EINVAL, EPERM},
  };
  ::setenv("QUILLORY_FAKE_PKEXEC_LOG", (user_ / "asked").c_str(), 1);
  for (const Case& c : cases) {
    SystemCalls calls = real_system_calls();
    calls.pkexec = pkexec_;
    auto real_make_temp_dir = calls.make_temp_dir;
    calls.make_temp_dir = [&](std::string& pattern) {
      return c.beside ? c.beside : real_make_temp_dir(pattern);
    };
    auto real_exchange = calls.exchange;
    calls.exchange = [&](const fs::path& a, const fs::path& b) {
      return c.exchange ? c.exchange : real_exchange(a, b);
    };
    auto real_rename = calls.rename;
    calls.rename = [&](const fs::path& a, const fs::path& b) {
      return c.rename ? c.rename : real_rename(a, b);
    };
    Result<void> replaced =
        replace_bundle(bundle_, package_, calls, {.signature = signature_, .version = "1.0.0"});
    EXPECT_FALSE(replaced.is_error()) << c.what << ": " << replaced.error().description;
    EXPECT_EQ(installed(), new_files_) << c.what;
    EXPECT_TRUE(leftovers().empty()) << c.what;
    reset_bundle();
  }
  ::unsetenv("QUILLORY_FAKE_PKEXEC_LOG");
  EXPECT_EQ(times_asked(), 3);
}

// No shell is involved anywhere: a bundle path full of shell syntax is
// only a path.
TEST_F(PrivilegedTest, TakesPathsLiterally) {
  fs::path odd = dir_ / "apps" / "a b$(touch pwned)'\";`x`";
  fs::rename(bundle_, odd);
  bundle_ = odd;
  EXPECT_EQ(update_as_user(), "");
  EXPECT_EQ(installed(), new_files_);
  EXPECT_FALSE(fs::exists("pwned"));
  EXPECT_FALSE(fs::exists(dir_ / "apps" / "pwned"));
}

}  // namespace
}  // namespace shell::updater
