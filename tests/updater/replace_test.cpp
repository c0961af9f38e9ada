#include "shell/updater/replace.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>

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

// The update of a bundle that only root may write is tested in
// privileged_test.cpp; here no pkexec is ever run.
SystemCalls with(const Injected& injected) {
  auto renames = std::make_shared<int>(0);
  SystemCalls calls = real_system_calls();
  calls.pkexec = "/nonexistent/pkexec";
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

// Packages that verify but hold no bundle: nothing may replace a working
// bundle with them, since the program could not start from the result or
// no later update could repair it.
TEST_F(ReplaceTest, BrokenLayoutsChangeNothing) {
  const std::string exe = R"({"path": "top/quillory", "content": "new", "mode": "755"})";
  const std::string mark = R"({"path": "top/.quillory-bundle", "content": "app.quillory.desktop\n"})";
  const std::string lib = R"({"path": "top/lib/libquillory.so", "content": "lib"})";
  struct Case {
    const char* what;
    std::string entries;
    bool installs;
  };
  const Case cases[] = {
      {"a whole bundle", "[" + exe + "," + mark + "," + lib + "]", true},
      {"the bundle's files at the archive's root",
       R"([{"path": "quillory", "content": "new", "mode": "755"}, {"path": ".quillory-bundle", "content": "m"}])",
       false},
      {"an empty archive", "[]", false},
      {"no executable", "[" + mark + "," + lib + "]", false},
      {"an executable without an execute bit",
       R"([{"path": "top/quillory", "content": "new", "mode": "644"},)" + mark + "]", false},
      {"the executable is a folder", R"([{"path": "top/quillory/x", "content": "x"},)" + mark + "]", false},
      {"the executable is a link",
       R"([{"path": "top/quillory", "type": "symlink", "target": "lib/libquillory.so"},)" + lib + "," + mark +
           "]",
       false},
      {"no mark", "[" + exe + "," + lib + "]", false},
      {"the mark is a folder", "[" + exe + R"(, {"path": "top/.quillory-bundle/x", "content": "x"}])", false},
      {"a second top-level folder", "[" + exe + "," + mark + R"(, {"path": "other/x", "content": "x"}])",
       false},
      {"a FIFO", "[" + exe + "," + mark + R"(, {"path": "top/pipe", "type": "fifo"}])", false},
      {"a device node", "[" + exe + "," + mark + R"(, {"path": "top/null", "type": "chardev"}])", false},
  };
  for (const Case& c : cases) {
    reset();
    Result<void> replaced = replace_bundle(bundle_, testing::make_archive(dir_ / "p.tar.gz", c.entries));
    EXPECT_EQ(!replaced.is_error(), c.installs)
        << c.what << (replaced.is_error() ? ": " + replaced.error().description : "");
    if (!c.installs) {
      EXPECT_EQ(testing::snapshot(bundle_), old_files_) << c.what;
    }
    EXPECT_TRUE(leftovers().empty()) << c.what;
  }
}

// A full disk while unpacking: libarchive reports the failed writes as
// warnings and fills the files up with holes. The bundle lives on a small
// tmpfs in a mount namespace of the test's own.
TEST_F(ReplaceTest, FullDiskChangesNothing) {
  const std::string good = R"([{"path": "top/quillory", "content": "new", "mode": "755"},
                               {"path": "top/.quillory-bundle", "content": "app.quillory.desktop\n"})";
  std::vector<std::uint8_t> small = testing::make_archive(dir_ / "small.tar.gz", good + "]");
  std::vector<std::uint8_t> large =
      testing::make_archive(dir_ / "large.tar.gz", good + R"(, {"path": "top/data", "size": 16000000}])");
  std::filesystem::path disk = dir_ / "disk";
  std::filesystem::create_directory(disk);

  std::string report = testing::in_child(
      [&]() -> std::string {
        std::filesystem::path bundle = disk / "apps" / "quillory";
        testing::make_bundle(bundle, "old version");
        auto before = testing::snapshot(bundle);
        if (!replace_bundle(bundle, large).is_error()) return "a package larger than the disk was installed";
        if (testing::snapshot(bundle) != before) return "the bundle changed";
        if (std::distance(std::filesystem::directory_iterator(disk / "apps"), {}) != 1) {
          return "working folders were left beside the bundle";
        }
        // The same disk takes a package that fits.
        Result<void> fits = replace_bundle(bundle, small);
        if (fits.is_error()) return "a package that fits failed: " + fits.error().description;
        return testing::read_file(bundle / "quillory") == "new" ? ""
                                                                : "the package that fits was not installed";
      },
      disk, "4m");
  if (report.starts_with("skip: ")) GTEST_SKIP() << report;
  EXPECT_EQ(report, "");
}

// A bundle folder without write permission, as an ordinary user (root
// ignores the mode): the update unpacks into a writable folder and gives it
// the old mode only afterwards, and the old bundle is still cleaned away.
TEST_F(ReplaceTest, UpdatesAReadOnlyBundleFolder) {
  std::filesystem::permissions(bundle_, std::filesystem::perms(0555));
  std::string report = testing::as_ordinary_user(dir_.path(), [&]() -> std::string {
    Result<void> replaced = replace_bundle(bundle_, package_);
    if (replaced.is_error()) return replaced.error().description;
    if (testing::snapshot(bundle_) != new_files_) return "the new bundle is not in place";
    if (permissions(bundle_) != std::filesystem::perms(0555)) return "the bundle folder lost its mode";
    if (!leftovers().empty()) return "left beside the bundle: " + leftovers().front();
    return "";
  });
  EXPECT_EQ(report, "");
}

// Everything unpacked reaches the disk before the swap, the bundle's folder
// after it. A power loss cannot be staged here, so the syncs are watched
// through the system-call seam: when the unpack folder's filesystem is
// synced, the whole new bundle must be in that folder already.
TEST_F(ReplaceTest, SyncsTheNewBundleBeforeTheSwap) {
  for (int exchange : {-1, EINVAL}) {
    reset();
    auto log = std::make_shared<std::vector<std::string>>();
    SystemCalls calls = with({.exchange = exchange});
    auto real_sync = calls.sync;
    auto real_sync_file_system = calls.sync_file_system;
    auto real_exchange = calls.exchange;
    auto real_rename = calls.rename;
    auto new_files = new_files_;
    calls.sync = [=](const std::filesystem::path& path) {
      log->push_back("sync " + path.string());
      return real_sync(path);
    };
    calls.sync_file_system = [=](int folder) {
      std::filesystem::path path = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(folder));
      log->push_back("sync the filesystem of " + path.string());
      if (testing::snapshot(path) != new_files) log->push_back("  but the new bundle is not all there");
      return real_sync_file_system(folder);
    };
    calls.exchange = [=](const std::filesystem::path& a, const std::filesystem::path& b) {
      log->push_back("exchange " + a.string());
      return real_exchange(a, b);
    };
    calls.rename = [=](const std::filesystem::path& a, const std::filesystem::path& b) {
      log->push_back("rename " + a.string());
      return real_rename(a, b);
    };
    ASSERT_FALSE(replace_bundle(bundle_, package_, calls).is_error()) << exchange;

    // The unpack folder is the one that moves to the bundle path.
    auto move = std::find_if(log->begin(), log->end(), [&](const std::string& entry) {
      return entry.starts_with(exchange < 0 ? "exchange " : "rename ") &&
             entry.find(".quillory-update-new-") != std::string::npos;
    });
    ASSERT_NE(move, log->end()) << exchange;
    std::string unpacked = move->substr(move->find(' ') + 1);
    auto first_move = std::find_if(log->begin(), log->end(), [](const std::string& entry) {
      return entry.starts_with("exchange ") || entry.starts_with("rename ");
    });
    std::vector<std::string> before(log->begin(), first_move);
    std::vector<std::string> expected = {"sync the filesystem of " + unpacked};
    EXPECT_EQ(before, expected) << exchange;
    EXPECT_EQ(log->back(), "sync " + bundle_.parent_path().string())
        << exchange << ": the bundle's folder is synced last";
  }

  // A sync that fails stops the update before anything moves.
  reset();
  SystemCalls failing = with({});
  failing.sync_file_system = [](int) { return EIO; };
  EXPECT_TRUE(replace_bundle(bundle_, package_, failing).is_error());
  EXPECT_EQ(testing::snapshot(bundle_), old_files_);
  EXPECT_TRUE(leftovers().empty());
}

// What a package holds installs the same way for root and for an ordinary
// user, however quickly the machine unpacks: a path that a later entry
// takes again (as "tar --append" writes) ends up as the later entry, after
// thousands of files that keep the disk busy; a file that its owner may not
// read and a folder its owner may not list install as they are.
TEST_F(ReplaceTest, InstallsWhatThePackageHoldsForEveryUser) {
  std::string entries = R"([{"path": "top/quillory", "content": "new", "mode": "755"},
                            {"path": "top/.quillory-bundle", "content": "app.quillory.desktop\n"})";
  for (int i = 0; i < 3000; ++i) {
    entries += R"(, {"path": "top/many/)" + std::to_string(i) + R"(", "content": "file"})";
  }
  entries += R"(, {"path": "top/a", "content": "first a file"},
                 {"path": "top/a", "type": "symlink", "target": "quillory"},
                 {"path": "top/locked", "type": "dir", "mode": "300"},
                 {"path": "top/locked/inside", "content": "inside", "mode": "600"},
                 {"path": "top/secret", "content": "secret", "mode": "000"}])";
  std::vector<std::uint8_t> package = testing::make_archive(dir_ / "p.tar.gz", entries);

  for (bool ordinary : {false, true}) {
    reset();
    auto install = [&]() -> std::string {
      Result<void> replaced = replace_bundle(bundle_, package);
      if (replaced.is_error()) return replaced.error().description;
      std::error_code error;
      if (std::filesystem::read_symlink(bundle_ / "a", error) != "quillory") return "a is not the later link";
      if (permissions(bundle_ / "locked") != std::filesystem::perms(0300)) return "locked lost its mode";
      if (std::filesystem::symlink_status(bundle_ / "secret").permissions() != std::filesystem::perms::none) {
        return "secret lost its mode";
      }
      if (!leftovers().empty()) return "left beside the bundle: " + leftovers().front();
      return "";
    };
    std::string report = ordinary ? testing::as_ordinary_user(dir_.path(), install) : install();
    EXPECT_EQ(report, "") << (ordinary ? "as an ordinary user" : "as the test's user");
    // Open again for the checks and the clean-up, whoever runs the test.
    std::error_code error;
    std::filesystem::permissions(bundle_ / "locked", std::filesystem::perms::owner_all, error);
    std::filesystem::permissions(bundle_ / "secret", std::filesystem::perms::owner_read, error);
    EXPECT_EQ(testing::read_file(bundle_ / "locked" / "inside"), "inside");
    EXPECT_EQ(testing::read_file(bundle_ / "secret"), "secret");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(bundle_ / "many", error), {}), 3000);
  }
}

// A package whose gzip data does not check out installs nothing, though
// its signature verified and the tar data inside may read fine: the damage
// may lie in a file's content, or the package may carry more than its one
// member.
TEST_F(ReplaceTest, DamagedGzipDataChangesNothing) {
  const std::string entries = R"([{"path": "top/quillory", "content": "new", "mode": "755"},
                                  {"path": "top/.quillory-bundle", "content": "app.quillory.desktop\n"},
                                  {"path": "top/data", "random": 100000}])";
  for (const char* damage : {"flip", "crc", "length", "trailing", "member"}) {
    reset();
    testing::write_file(dir_ / "entries.json", entries);
    ASSERT_EQ(testing::run({"python3", testing::source_dir() / "tests" / "updater" / "make-archive.py",
                            dir_ / "damaged.tar.gz", dir_ / "entries.json", damage}),
              0)
        << damage;
    Result<void> replaced = replace_bundle(bundle_, testing::read_bytes(dir_ / "damaged.tar.gz"));
    EXPECT_TRUE(replaced.is_error()) << damage;
    // Not EXPECT_EQ: the random data would fill the screen.
    EXPECT_TRUE(testing::snapshot(bundle_) == old_files_) << damage << ": the bundle changed";
    EXPECT_TRUE(leftovers().empty()) << damage;
  }
  // The same package undamaged installs.
  reset();
  Result<void> replaced = replace_bundle(bundle_, testing::make_archive(dir_ / "good.tar.gz", entries));
  EXPECT_FALSE(replaced.is_error()) << replaced.error().description;
}

// Working folders of updates that were killed halfway are removed by the
// next run, but only this program's own, and never while the bundle path
// holds no bundle: then one of them holds the moved-aside bundle.
TEST_F(ReplaceTest, RemovesLeftoversOfInterruptedUpdates) {
  std::filesystem::path apps = bundle_.parent_path();
  const char* ours[] = {".quillory-update-old-a1B2c3", ".quillory-update-new-XyZ789",
                        ".quillory-update-Q1w2E3"};
  for (const char* name : ours) testing::make_bundle(apps / name / "current_app", "leftover");
  // A read-only folder inside, as a moved-aside bundle of mode 0555 has.
  std::filesystem::permissions(apps / ours[0] / "current_app", std::filesystem::perms(0555));
  std::filesystem::create_directory(dir_ / "elsewhere");
  const char* theirs[] = {".quillory-update-old-toolong", ".quillory-update-new-ab",
                          ".quillory-update-new-a_b-c.",  ".quillory-updater-abcdef",
                          ".quillory-update-new-f1le00",  ".quillory-update-new-l1nk00",
                          "quillory-update-new-abcdef"};
  for (const char* name : theirs) std::filesystem::create_directory(apps / name);
  std::filesystem::remove(apps / ".quillory-update-new-f1le00");
  testing::write_file(apps / ".quillory-update-new-f1le00", "a file");
  std::filesystem::remove(apps / ".quillory-update-new-l1nk00");
  std::filesystem::create_directory_symlink(dir_ / "elsewhere", apps / ".quillory-update-new-l1nk00");

  // Without a bundle at its path, nothing is touched.
  std::filesystem::rename(bundle_, dir_ / "away");
  remove_leftovers(bundle_);
  for (const char* name : ours) EXPECT_TRUE(std::filesystem::exists(apps / name)) << name;
  std::filesystem::rename(dir_ / "away", bundle_);

  std::string report = testing::as_ordinary_user(dir_.path(), [&] {
    remove_leftovers(bundle_);
    return std::string();
  });
  EXPECT_EQ(report, "");
  for (const char* name : ours) EXPECT_FALSE(std::filesystem::exists(apps / name)) << name;
  for (const char* name : theirs) EXPECT_TRUE(std::filesystem::exists(apps / name)) << name;
  EXPECT_TRUE(std::filesystem::exists(dir_ / "elsewhere"));
  EXPECT_EQ(testing::snapshot(bundle_), old_files_);

  // A folder of the right name that another user owns stays.
  if (::geteuid() == 0) {
    std::filesystem::create_directory(apps / ".quillory-update-new-nob0dy");
    ASSERT_EQ(::chown((apps / ".quillory-update-new-nob0dy").c_str(), 65534, 65534), 0);
    remove_leftovers(bundle_);
    EXPECT_TRUE(std::filesystem::exists(apps / ".quillory-update-new-nob0dy"));
  }
}

}  // namespace
}  // namespace shell::updater
