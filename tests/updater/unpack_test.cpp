/*
 * Tests unpack_package, which writes a gzip-compressed tar package into an existing folder. Each
 * case builds an archive from JSON entries with make-archive.py and unpacks it into an out folder
 * inside a new TempFolder. It then checks either the snapshot of what was written or that an error
 * came back. The cases cover dropping the archive's one top-level folder, keeping execute bits
 * while dropping set-id bits, refusing entries a bundle does not hold, refusing paths and links
 * that leave the folder, and refusing damaged archives.
 */
#include "shell/updater/unpack.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "support.h"

namespace shell::updater {
namespace {

using nlohmann::json;
using testing::TempFolder;
using Files = std::vector<std::pair<std::string, std::string>>;

// Makes a .tar.gz from entries with python's tarfile and returns its bytes.
std::vector<std::uint8_t> archive(const TempFolder& dir, const json& entries) {
  // make-archive.py takes its entries as a file path, so the JSON is written to a file first.
  testing::write_file(dir / "entries.json", entries.dump());
  std::filesystem::path out = dir / "package.tar.gz";
  int status = testing::run({"python3", testing::source_dir() / "tests" / "updater" / "make-archive.py", out,
                             dir / "entries.json"});
  // ADD_FAILURE is used instead of ASSERT because this helper returns a value. The test goes on
  // with whatever bytes are at out, which are empty when nothing was written.
  if (status != 0) ADD_FAILURE() << "make-archive.py failed";
  return testing::read_bytes(out);
}

TEST(Unpack, DropsTheFirstComponent) {
  struct Case {
    const char* what;
    json entries;
    Files expected;
  };
  // Expected results are snapshots: folders end in a slash, symlinks read "-> target", and the
  // dropped top-level name never appears. For example, top//a/./b unpacks as a/ and a/b. A hard
  // link to a symlink comes out as a symlink with the same target, as libq.so.0 shows.
  const Case cases[] = {
      {"one top-level folder",
       json::array({{{"path", "quillory"}, {"type", "dir"}},
                    {{"path", "quillory/quillory"}, {"content", "exe"}, {"mode", "755"}},
                    {{"path", "quillory/lib/libq.so"}, {"content", "lib"}}}),
       {{"lib/", ""}, {"lib/libq.so", "lib"}, {"quillory", "exe"}}},
      {"a leading ./ is the first component",
       json::array({{{"path", "./quillory"}, {"content", "exe"}}, {{"path", "./lib/x"}, {"content", "x"}}}),
       {{"lib/", ""}, {"lib/x", "x"}, {"quillory", "exe"}}},
      {"empty components and inner dots are skipped",
       json::array({{{"path", "top//a/./b"}, {"content", "b"}}}),
       {{"a/", ""}, {"a/b", "b"}}},
      {"links that stay inside",
       json::array({{{"path", "top/lib/libq.so.1"}, {"content", "lib"}},
                    {{"path", "top/lib/libq.so"}, {"type", "symlink"}, {"target", "libq.so.1"}},
                    {{"path", "top/bin/q"}, {"type", "symlink"}, {"target", "../lib/libq.so.1"}},
                    {{"path", "top/copy"}, {"type", "hardlink"}, {"target", "top/lib/libq.so.1"}},
                    // A second link of the same kind beside the first.
                    {{"path", "top/lib/libq.so.0"}, {"type", "hardlink"}, {"target", "top/lib/libq.so"}}}),
       {{"bin/", ""},
        {"bin/q", "-> ../lib/libq.so.1"},
        {"copy", "lib"},
        {"lib/", ""},
        {"lib/libq.so", "-> libq.so.1"},
        {"lib/libq.so.0", "-> libq.so.1"},
        {"lib/libq.so.1", "lib"}}},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    // unpack_package is given an out folder that already exists.
    std::filesystem::create_directory(dir / "out");
    Result<void> unpacked = unpack_package(archive(dir, c.entries), dir / "out");
    ASSERT_FALSE(unpacked.is_error()) << c.what << ": " << unpacked.error().description;
    EXPECT_EQ(testing::snapshot(dir / "out"), c.expected) << c.what;
  }
}

// Modes 4755, 2755 and 6755 add setuid, setgid or both to 0755. On both the file and the folder,
// the owner's execute bit must remain and both set-id bits must be gone.
TEST(Unpack, KeepsTheExecutableBitAndDropsSetIdBits) {
  // Set-id bits from a package must not survive, on files or folders.
  for (const char* mode : {"4755", "2755", "6755"}) {
    TempFolder dir;
    std::filesystem::create_directory(dir / "out");
    auto package =
        archive(dir, json::array({{{"path", "top/bin"}, {"type", "dir"}, {"mode", mode}},
                                  {{"path", "top/quillory"}, {"content", "exe"}, {"mode", mode}}}));
    ASSERT_FALSE(unpack_package(package, dir / "out").is_error()) << mode;
    for (const char* name : {"quillory", "bin"}) {
      struct stat info {};
      ASSERT_EQ(::stat((dir / "out" / name).c_str(), &info), 0) << name;
      EXPECT_TRUE(info.st_mode & S_IXUSR) << mode << " " << name;
      EXPECT_EQ(info.st_mode & (S_ISUID | S_ISGID), 0u) << mode << " " << name;
    }
  }
}

TEST(Unpack, RefusesWhatNoBundleHolds) {
  // Entries beside the one top-level folder are errors, not skipped, and
  // only files, folders and links are written.
  struct Case {
    const char* what;
    json entries;
  };
  // Most cases put a valid file beside the offending entry, so the error comes from that entry and
  // not from an archive with nothing usable.
  const Case cases[] = {
      {"files at the archive's root", json::array({{{"path", "quillory"}, {"content", "exe"}},
                                                   {{"path", ".quillory-bundle"}, {"content", "m"}}})},
      {"a file beside the top folder",
       json::array({{{"path", "top/quillory"}, {"content", "exe"}}, {{"path", "README"}, {"content", "x"}}})},
      {"a second top folder", json::array({{{"path", "top/quillory"}, {"content", "exe"}},
                                           {{"path", "other/x"}, {"content", "x"}}})},
      {"a link as the top folder", json::array({{{"path", "top"}, {"type", "symlink"}, {"target", "."}},
                                                {{"path", "top/x"}, {"content", "x"}}})},
      {"a FIFO", json::array({{{"path", "top/quillory"}, {"content", "exe"}},
                              {{"path", "top/pipe"}, {"type", "fifo"}}})},
      {"a device node", json::array({{{"path", "top/quillory"}, {"content", "exe"}},
                                     {{"path", "top/null"}, {"type", "chardev"}}})},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    std::filesystem::create_directory(dir / "out");
    Result<void> unpacked = unpack_package(archive(dir, c.entries), dir / "out");
    EXPECT_TRUE(unpacked.is_error()) << c.what;
    // Whatever was written before the error may remain, but nothing in out may be a FIFO, a device
    // or any other special file.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir / "out")) {
      EXPECT_TRUE(entry.is_regular_file() || entry.is_directory() || entry.is_symlink())
          << c.what << ": " << entry.path() << " was made";
    }
  }
}

TEST(Unpack, RefusesEntriesThatLeaveTheFolder) {
  struct Case {
    const char* what;
    json entries;
  };
  // Paths count from out once the top folder is dropped. For example, top/a/b/../../../../evil
  // becomes a/b/../../../../evil: two steps down, then four up, which lands two levels above out.
  const Case cases[] = {
      {"absolute path", json::array({{{"path", "/tmp/quillory-evil"}, {"content", "x"}}})},
      {"dot-dot after the top folder", json::array({{{"path", "top/../../evil"}, {"content", "x"}}})},
      {"dot-dot as the top folder", json::array({{{"path", "../evil"}, {"content", "x"}}})},
      {"dot-dot deep inside", json::array({{{"path", "top/a/b/../../../../evil"}, {"content", "x"}}})},
      {"symlink to an absolute path",
       json::array({{{"path", "top/etc"}, {"type", "symlink"}, {"target", "/etc"}}})},
      {"symlink that climbs out",
       json::array({{{"path", "top/a/up"}, {"type", "symlink"}, {"target", "../../x"}}})},
      {"symlink that climbs after descending",
       json::array({{{"path", "top/a/up"}, {"type", "symlink"}, {"target", "b/../../x"}}})},
      {"write through a symlink", json::array({{{"path", "top/dir"}, {"type", "dir"}},
                                               {{"path", "top/link"}, {"type", "symlink"}, {"target", "dir"}},
                                               {{"path", "top/link/file"}, {"content", "x"}}})},
      {"hard link to an absolute path",
       json::array({{{"path", "top/passwd"}, {"type", "hardlink"}, {"target", "/etc/passwd"}}})},
      {"hard link that climbs out",
       json::array({{{"path", "top/passwd"}, {"type", "hardlink"}, {"target", "top/../../passwd"}}})},
      // The link climbs no higher than the top where it is, but from where
      // its hard link stands, it does.
      {"hard link to a symlink, nearer the top",
       json::array({{{"path", "top/a/b/s"}, {"type", "symlink"}, {"target", "../.."}},
                    {{"path", "top/h"}, {"type", "hardlink"}, {"target", "top/a/b/s"}}})},
      {"hard link to a symlink, through a folder link",
       json::array({{{"path", "top/a/b/s"}, {"type", "symlink"}, {"target", "../../x"}},
                    {{"path", "top/a/d"}, {"type", "symlink"}, {"target", "b"}},
                    {{"path", "top/h"}, {"type", "hardlink"}, {"target", "top/a/d/s"}}})},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    std::filesystem::create_directory(dir / "out");
    Result<void> unpacked = unpack_package(archive(dir, c.entries), dir / "out");
    EXPECT_TRUE(unpacked.is_error()) << c.what;
    EXPECT_FALSE(std::filesystem::exists(dir / "evil")) << c.what;
    EXPECT_FALSE(std::filesystem::exists(dir.path().parent_path() / "evil")) << c.what;
  }
  // The absolute-path case names a fixed path under /tmp, outside any TempFolder, so it is checked
  // once after the loop.
  EXPECT_FALSE(std::filesystem::exists("/tmp/quillory-evil"));
}

TEST(Unpack, RefusesBrokenArchives) {
  TempFolder dir;
  std::filesystem::create_directory(dir / "out");
  // The good archive is built once, and each damaged case below alters a copy of its bytes.
  auto good = archive(dir, json::array({{{"path", "top/quillory"}, {"content", std::string(20000, 'x')}}}));
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  // The first half of the bytes, rounded down.
  std::vector<std::uint8_t> truncated(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
  std::vector<std::uint8_t> corrupted = good;
  // XOR with 0xFF changes every bit of the byte at the midpoint and keeps the length.
  corrupted[corrupted.size() / 2] ^= 0xFF;
  const Case cases[] = {
      {"empty", {}},
      {"not an archive", {'h', 'e', 'l', 'l', 'o'}},
      {"cut in half", truncated},
      {"a damaged byte", corrupted},
  };
  for (const Case& c : cases) {
    // Only the error is checked here, not what out contains.
    EXPECT_TRUE(unpack_package(c.bytes, dir / "out").is_error()) << c.what;
  }
}

}  // namespace
}  // namespace shell::updater
