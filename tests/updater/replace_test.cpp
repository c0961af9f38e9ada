#include "shell/updater/replace.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

#include "support.h"

namespace shell::updater {
namespace {

using testing::TempFolder;

// A real bundle in a private folder, and a real package of another bundle
// made by scripts/make-update.
class ReplaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bundle_ = dir_ / "apps" / "quillory";
    testing::make_bundle(bundle_, "old version");
    testing::make_bundle(dir_ / "release" / "quillory", "new version");
    testing::KeyPair key = testing::make_key_pair(dir_.path(), "release");
    testing::Package made =
        testing::make_update(dir_ / "release" / "quillory", "1.0.0", key, dir_ / "out", "https://unused");
    package_ = testing::read_bytes(made.file);
    old_files_ = testing::snapshot(bundle_);
    new_files_ = testing::snapshot(dir_ / "release" / "quillory");
  }

  // Starts again from a fresh old bundle and package.
  void reset() {
    for (const char* name : {"apps", "release", "out"}) std::filesystem::remove_all(dir_ / name);
    SetUp();
  }

  // Everything beside the bundle other than the bundle itself: leftovers.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(bundle_.parent_path())) {
      if (entry.path() != bundle_) names.push_back(entry.path().filename());
    }
    return names;
  }

  // A fake pkexec: a script that stands in for the authorisation prompt.
  std::filesystem::path fake_pkexec(const std::string& body) {
    std::filesystem::path path = dir_ / "pkexec";
    testing::write_file(path, "#!/bin/sh\n" + body + "\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
  }

  TempFolder dir_;
  std::filesystem::path bundle_;
  std::vector<std::uint8_t> package_;
  std::vector<std::pair<std::string, std::string>> old_files_;
  std::vector<std::pair<std::string, std::string>> new_files_;
};

// Real system calls except the ones a case makes fail.
struct Injected {
  int exchange = -1;         // errno to return instead of swapping, -1 for the real call
  int move_aside = -1;       // for the first rename (bundle -> aside)
  int move_in = -1;          // for the second rename (unpacked -> bundle)
  int move_back = -1;        // for the third rename (aside -> bundle)
  int make_dir_beside = -1;  // for the folders made beside the bundle
};

SystemCalls with(const Injected& injected, std::filesystem::path pkexec = "/nonexistent/pkexec") {
  auto renames = std::make_shared<int>(0);
  SystemCalls calls = real_system_calls();
  calls.pkexec = std::move(pkexec);
  auto real_exchange = calls.exchange;
  auto real_rename = calls.rename;
  auto real_make_temp_dir = calls.make_temp_dir;
  calls.exchange = [=](const std::filesystem::path& a, const std::filesystem::path& b) {
    return injected.exchange >= 0 ? injected.exchange : real_exchange(a, b);
  };
  calls.make_temp_dir = [=](std::string& pattern) {
    bool beside = pattern.find("/apps/") != std::string::npos;
    return beside && injected.make_dir_beside >= 0 ? injected.make_dir_beside : real_make_temp_dir(pattern);
  };
  calls.rename = [=](const std::filesystem::path& a, const std::filesystem::path& b) {
    int which = (*renames)++;
    int fail = which == 0 ? injected.move_aside : which == 1 ? injected.move_in : injected.move_back;
    return fail >= 0 ? fail : real_rename(a, b);
  };
  return calls;
}

std::filesystem::perms permissions(const std::filesystem::path& path) {
  return std::filesystem::status(path).permissions();
}

TEST_F(ReplaceTest, SwapsInOneStep) {
  Result<void> replaced = replace_bundle(bundle_, package_);
  ASSERT_FALSE(replaced.is_error()) << replaced.error().description;
  EXPECT_EQ(testing::snapshot(bundle_), new_files_);
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(ReplaceTest, KeepsTheBundleFoldersPermissions) {
  // Fresh temporary folders are owner-only; the bundle folder must not
  // become one.
  using std::filesystem::perms;
  for (perms mode : {perms(0755), perms(0750), perms(0700)}) {
    reset();
    std::filesystem::permissions(bundle_, mode);
    ASSERT_FALSE(replace_bundle(bundle_, package_).is_error());
    EXPECT_EQ(permissions(bundle_), mode) << std::oct << static_cast<int>(mode);
  }
}

TEST_F(ReplaceTest, MovesAsideWhereNoSwapIsOffered) {
  for (int unsupported : {EINVAL, ENOSYS}) {
    reset();
    Result<void> replaced = replace_bundle(bundle_, package_, with({.exchange = unsupported}));
    ASSERT_FALSE(replaced.is_error()) << unsupported << ": " << replaced.error().description;
    EXPECT_EQ(testing::snapshot(bundle_), new_files_) << unsupported;
    EXPECT_TRUE(leftovers().empty()) << unsupported;
  }
}

TEST_F(ReplaceTest, FailuresLeaveTheOldBundle) {
  struct Case {
    const char* what;
    Injected injected;
  };
  const Case cases[] = {
      {"the swap fails", {.exchange = EIO}},
      {"the bundle cannot be moved aside", {.exchange = EINVAL, .move_aside = EBUSY}},
      // The old bundle was moved aside; it must come back.
      {"the new bundle cannot be moved in", {.exchange = EINVAL, .move_in = EIO}},
  };
  for (const Case& c : cases) {
    Result<void> replaced = replace_bundle(bundle_, package_, with(c.injected));
    EXPECT_TRUE(replaced.is_error()) << c.what;
    EXPECT_EQ(testing::snapshot(bundle_), old_files_) << c.what;
    EXPECT_TRUE(leftovers().empty()) << c.what;
  }
}

TEST_F(ReplaceTest, KeepsTheOldBundleWhenItCannotComeBack) {
  Result<void> replaced =
      replace_bundle(bundle_, package_, with({.exchange = EINVAL, .move_in = EIO, .move_back = EIO}));
  ASSERT_TRUE(replaced.is_error());
  // The moved-aside bundle is not removed with its folder: the error names
  // where it is.
  std::vector<std::string> kept = leftovers();
  ASSERT_EQ(kept.size(), 1u);
  std::filesystem::path aside = bundle_.parent_path() / kept[0] / "current_app";
  EXPECT_NE(replaced.error().description.find(aside.string()), std::string::npos)
      << replaced.error().description;
  EXPECT_EQ(testing::snapshot(aside), old_files_);
}

TEST_F(ReplaceTest, RefusedArchiveChangesNothing) {
  testing::write_file(dir_ / "entries.json", R"([{"path": "top/../../../evil", "content": "x"}])");
  ASSERT_EQ(testing::run({"python3", testing::source_dir() / "tests" / "updater" / "make-archive.py",
                          dir_ / "evil.tar.gz", dir_ / "entries.json"}),
            0);
  Result<void> replaced = replace_bundle(bundle_, testing::read_bytes(dir_ / "evil.tar.gz"));
  EXPECT_TRUE(replaced.is_error());
  EXPECT_EQ(testing::snapshot(bundle_), old_files_);
  EXPECT_TRUE(leftovers().empty());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "evil"));
}

// The tests run as whatever user CI uses, often root, so a folder the user
// may not write cannot be made for real: the permission error is injected,
// and a fake pkexec stands in for the authorisation prompt.
TEST_F(ReplaceTest, PrivilegedMoveRunsTheFixedScript) {
  // "Authorised": the fake runs the command it is given as it is.
  std::filesystem::path pkexec = fake_pkexec(R"(exec "$@")");
  for (Injected injected : {Injected{.make_dir_beside = EACCES}, Injected{.exchange = EACCES},
                            Injected{.exchange = EINVAL, .move_aside = EPERM}}) {
    reset();
    Result<void> replaced = replace_bundle(bundle_, package_, with(injected, pkexec));
    ASSERT_FALSE(replaced.is_error()) << replaced.error().description;
    EXPECT_EQ(testing::snapshot(bundle_), new_files_);
    EXPECT_TRUE(leftovers().empty());
  }
}

TEST_F(ReplaceTest, PrivilegedMoveTakesPathsLiterally) {
  // A bundle path full of shell syntax: the script sees it as data.
  std::filesystem::path odd = dir_ / "apps" / "a b$(touch pwned)'\";`x`";
  std::filesystem::rename(bundle_, odd);
  bundle_ = odd;
  std::filesystem::path pkexec = fake_pkexec(R"(exec "$@")");
  Result<void> replaced = replace_bundle(bundle_, package_, with({.exchange = EACCES}, pkexec));
  ASSERT_FALSE(replaced.is_error()) << replaced.error().description;
  EXPECT_EQ(testing::snapshot(bundle_), new_files_);
  EXPECT_FALSE(std::filesystem::exists("pwned"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "apps" / "pwned"));
}

TEST_F(ReplaceTest, RefusedOrMissingPkexecChangesNothing) {
  struct Case {
    const char* what;
    std::string pkexec_body;  // empty: no pkexec at all
  };
  const Case cases[] = {
      {"dismissed prompt", "exit 126"},
      {"not authorised", "exit 127"},
      {"the move fails", "exit 1"},
      {"no pkexec", ""},
  };
  // With no folder beside the bundle, the unpacking happens in the
  // temporary folder, which is private to this test.
  std::filesystem::path temp = dir_ / "tmp";
  std::filesystem::create_directory(temp);
  ::setenv("TMPDIR", temp.c_str(), 1);
  for (const Case& c : cases) {
    std::filesystem::path pkexec = c.pkexec_body.empty() ? dir_ / "missing" : fake_pkexec(c.pkexec_body);
    Result<void> replaced = replace_bundle(bundle_, package_, with({.make_dir_beside = EACCES}, pkexec));
    EXPECT_TRUE(replaced.is_error()) << c.what;
    EXPECT_EQ(testing::snapshot(bundle_), old_files_) << c.what;
    EXPECT_TRUE(leftovers().empty()) << c.what;
    EXPECT_TRUE(std::filesystem::is_empty(temp)) << c.what << ": the unpack folder was left behind";
  }
}

TEST(PrivilegedScript, PutsTheOldBundleBackWhenTheNewOneCannotMoveIn) {
  // The script run for real against a bundle whose new content cannot be
  // moved in: "mv" is replaced, through PATH, by one that refuses the
  // second move.
  TempFolder dir;
  testing::make_bundle(dir / "apps" / "quillory", "old version");
  testing::make_bundle(dir / "unpacked", "new version");
  auto before = testing::snapshot(dir / "apps" / "quillory");
  testing::write_file(dir / "bin" / "mv",
                      "#!/bin/sh\ncase \"$*\" in *\"/new \"*) exit 1;; esac\nexec /bin/mv \"$@\"\n");
  std::filesystem::permissions(dir / "bin" / "mv", std::filesystem::perms::owner_all);
  std::string path = (dir / "bin").string() + ":/usr/bin:/bin";
  int status = testing::run({"env", "PATH=" + path, "/bin/sh", "-c", PRIVILEGED_SCRIPT, "quillory-update",
                             dir / "apps" / "quillory", dir / "unpacked"});
  EXPECT_NE(status, 0);
  EXPECT_EQ(testing::snapshot(dir / "apps" / "quillory"), before);
  EXPECT_EQ(
      std::distance(std::filesystem::directory_iterator(dir / "apps"), std::filesystem::directory_iterator()),
      1);
}

}  // namespace
}  // namespace shell::updater
