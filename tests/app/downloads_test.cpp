// Names and placing of downloads, on real files in a private folder.
#include "shell/app/downloads.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/support/temp_folder.h"

namespace {

// Writes the text as raw bytes, replacing any file already there.
void write(const std::filesystem::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

// Reads the whole file in binary mode, so the bytes come back exactly as written.
std::string read(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(Downloads, FileNameIsTheLastComponentWithoutHiddenOrControlCharacters) {
  // Only the last path component survives. Leading dots are dropped, and so are control bytes such
  // as NUL, newline, DEL and ESC, while the rest of an escape sequence stays. A name left empty
  // becomes download, and non-ASCII letters pass through.
  const std::pair<std::string, std::string> cases[] = {
      {"manuscript.docx", "manuscript.docx"},
      {"../../.bashrc", "bashrc"},
      {"/etc/passwd", "passwd"},
      {"folder/", "download"},
      {"", "download"},
      {"..", "download"},
      {"...hidden.txt", "hidden.txt"},
      {std::string("a\0b.txt", 7), "ab.txt"},
      {"line\nbreak\x7f.txt", "linebreak.txt"},
      {"\x1b[31mred.txt", "[31mred.txt"},
      {"naïve résumé.pdf", "naïve résumé.pdf"},
  };
  for (const auto& [suggested, expected] : cases) {
    EXPECT_EQ(shell::download_file_name(suggested), expected) << "suggested: " << suggested;
  }
}

TEST(Downloads, LongNamesKeepTheirExtensionAndWholeCharacters) {
  std::string stem;
  // The stem is 300 bytes, so the result must be cut to at most 200 bytes without splitting a
  // two-byte é, and still end in .odt.
  for (int i = 0; i < 150; ++i) stem += "é";  // two bytes each
  std::string name = shell::download_file_name(stem + ".odt");
  EXPECT_LE(name.size(), 200u);
  EXPECT_TRUE(name.ends_with("é.odt")) << name;
}

TEST(Downloads, NumberedNamesGoBeforeTheExtension) {
  // The number goes before the last dot only, so archive.tar.gz with 2 gives archive.tar (2).gz;
  // number 0 leaves the name as it is.
  const std::tuple<std::string, unsigned, std::string> cases[] = {
      {"notes.txt", 0, "notes.txt"},
      {"notes.txt", 1, "notes (1).txt"},
      {"archive.tar.gz", 2, "archive.tar (2).gz"},
      {"README", 3, "README (3)"},
  };
  for (const auto& [name, number, expected] : cases) {
    EXPECT_EQ(shell::numbered_file_name(name, number), expected) << name << " " << number;
  }
}

TEST(Downloads, ATransferIsWholeWhenWhatArrivedMatchesItsDeclaredLength) {
  const struct {
    std::uint64_t declared;
    std::uint64_t received;
    const char* encoding;
    bool whole;
  } cases[] = {
      {1048576, 1048576, "", true},
      {1048576, 196608, "", false},
      {1048576, 0, "", false},
      {1048576, 196608, "identity", false},
      {1048576, 196608, "Identity", false},
      // No length declared: a chunked body or one that runs to the close.
      {0, 196608, "", true},
      {0, 0, "", true},
      // The length of a compressed body counts what was sent, not what the
      // network layer made of it.
      {1048576, 196608, "gzip", true},
      {1048576, 4194304, "br", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::arrived_whole(c.declared, c.received, c.encoding), c.whole)
        << c.received << " of " << c.declared << " with \"" << c.encoding << "\"";
  }
}

TEST(Downloads, MovingIntoPlaceNeverReplacesAFile) {
  tests::TempFolder folder;
  write(folder.path() / "notes.txt", "mine");
  write(folder.path() / "notes (1).txt", "mine too");
  auto temp = folder.path() / ".notes.txt.abcdef.part";
  write(temp, "downloaded");

  // notes.txt and notes (1).txt are both taken, so the download lands at the first free number, 2,
  // and neither existing file changes.
  auto placed = shell::move_into_place(temp, folder.path(), "notes.txt");
  ASSERT_FALSE(placed.is_error()) << placed.error().description;
  EXPECT_EQ(placed.value(), folder.path() / "notes (2).txt");
  EXPECT_EQ(read(folder.path() / "notes (2).txt"), "downloaded");
  EXPECT_EQ(read(folder.path() / "notes.txt"), "mine");
  EXPECT_EQ(read(folder.path() / "notes (1).txt"), "mine too");
  EXPECT_FALSE(std::filesystem::exists(temp));
}

TEST(Downloads, AFailedMoveLeavesNoTemporaryFile) {
  tests::TempFolder folder;
  auto temp = folder.path() / ".gone.part";
  write(temp, "downloaded");
  // The destination folder does not exist, so the move fails, yet the temporary file must still be
  // removed.
  auto placed = shell::move_into_place(temp, folder.path() / "missing", "notes.txt");
  EXPECT_TRUE(placed.is_error());
  EXPECT_FALSE(std::filesystem::exists(temp));
}

}  // namespace
