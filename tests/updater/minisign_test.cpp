// Signatures made by Debian's minisign command, checked by the updater's
// reader and verifier.
#include "shell/updater/minisign.h"

#include <gtest/gtest.h>

#include "support.h"

namespace shell::updater::minisign {
namespace {

using testing::KeyPair;
using testing::TempFolder;

// Encodes text as standard padded base64 so that tests can rebuild signature and key texts after
// changing them. Each three bytes form a 24-bit number cut into four 6-bit indices: "Man" gives
// 0x4D616E, the indices 19, 22, 5 and 46, and so "TWFu".
std::string base64_of(const std::string& text) {
  static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Written as i + 2 < size, the test never subtracts from an unsigned size, so texts shorter than
  // three bytes skip the loop.
  for (; i + 2 < text.size(); i += 3) {
    auto n = (std::uint32_t(std::uint8_t(text[i])) << 16) | (std::uint32_t(std::uint8_t(text[i + 1])) << 8) |
             std::uint8_t(text[i + 2]);
    for (int shift : {18, 12, 6, 0}) out += ALPHABET[(n >> shift) & 63];
  }
  // One byte left gives two characters and "==", as "M" gives "TQ=="; two bytes left give three
  // characters and "=".
  if (text.size() - i == 1) {
    auto n = std::uint32_t(std::uint8_t(text[i])) << 16;
    out += ALPHABET[(n >> 18) & 63];
    out += ALPHABET[(n >> 12) & 63];
    out += "==";
  } else if (text.size() - i == 2) {
    auto n = (std::uint32_t(std::uint8_t(text[i])) << 16) | (std::uint32_t(std::uint8_t(text[i + 1])) << 8);
    for (int shift : {18, 12, 6}) out += ALPHABET[(n >> shift) & 63];
    out += "=";
  }
  return out;
}

// A text that does not decode becomes an empty string, so the cases built from it go on to be
// refused rather than stopping the test.
std::string decoded(const std::string& base64) {
  auto bytes = decode_base64(base64);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// One key pair and one file for the whole suite; keys are cheap but not
// free.
class MinisignTest : public ::testing::Test {
 protected:
  // Made once for all tests and kept behind static pointers; TearDownTestSuite deletes them in the
  // reverse order. The file is 100000 bytes of 'q' and then "end", so byte 50000 lies in the
  // middle and the last byte differs from the first.
  static void SetUpTestSuite() {
    dir_ = new TempFolder;
    key_ = new KeyPair(testing::make_key_pair(dir_->path(), "release"));
    other_key_ = new KeyPair(testing::make_key_pair(dir_->path(), "other"));
    file_ = new std::filesystem::path(*dir_ / "package.tar.gz");
    testing::write_file(*file_, std::string(100000, 'q') + "end");
  }
  static void TearDownTestSuite() {
    delete file_;
    delete other_key_;
    delete key_;
    delete dir_;
  }

  // Read again on each call, so a test may change its own copy freely.
  static std::vector<std::uint8_t> content() { return testing::read_bytes(*file_); }

  // Verifies base64 signature text over `data` with `public_key`.
  static Result<void> check(const std::string& public_key, const std::string& signature,
                            const std::vector<std::uint8_t>& data) {
    PublicKey key = TRY(read_public_key_base64(public_key));
    Signature parsed = TRY(read_signature_base64(signature));
    return verify(key, parsed, data);
  }

  static inline TempFolder* dir_ = nullptr;
  static inline KeyPair* key_ = nullptr;
  static inline KeyPair* other_key_ = nullptr;
  static inline std::filesystem::path* file_ = nullptr;
};

TEST_F(MinisignTest, AcceptsBothKindsOfSignature) {
  // Signing with legacy false and then true gives the two kinds, which must be read as Prehashed
  // and Legacy; the trusted comment, tab included, must come back byte for byte.
  for (bool legacy : {false, true}) {
    std::string signature = testing::sign(*key_, *file_, "timestamp:1\tversion:1.2.3", legacy);
    Result<Signature> parsed = read_signature_base64(signature);
    ASSERT_FALSE(parsed.is_error()) << parsed.error().description;
    EXPECT_EQ(parsed.value().algorithm, legacy ? Algorithm::Legacy : Algorithm::Prehashed);
    EXPECT_EQ(parsed.value().trusted_comment, "timestamp:1\tversion:1.2.3");
    Result<void> verified = check(key_->public_key, signature, content());
    EXPECT_FALSE(verified.is_error())
        << (legacy ? "legacy: " : "prehashed: ") << verified.error().description;
  }
}

TEST_F(MinisignTest, RefusesTamperedInput) {
  for (bool legacy : {false, true}) {
    std::string name = legacy ? "legacy" : "prehashed";
    std::string signature = testing::sign(*key_, *file_, "timestamp:1\tversion:1.2.3", legacy);

    // Another key.
    EXPECT_TRUE(check(other_key_->public_key, signature, content()).is_error()) << name;

    // A flipped byte in the package.
    for (std::size_t at : {std::size_t{0}, std::size_t{50000}, content().size() - 1}) {
      // The first, middle and last bytes each get their lowest bit flipped in a fresh copy, so
      // every check changes exactly one byte.
      std::vector<std::uint8_t> changed = content();
      changed[at] ^= 0x01;
      EXPECT_TRUE(check(key_->public_key, signature, changed).is_error()) << name << " byte " << at;
    }
    std::vector<std::uint8_t> longer = content();
    longer.push_back('!');
    EXPECT_TRUE(check(key_->public_key, signature, longer).is_error()) << name << " appended byte";

    // A trusted comment changed after signing: the global signature fails.
    std::string text = decoded(signature);
    std::string changed_comment = text;
    // The replacement has the same 13 characters of length as "version:1.2.3", so the signature
    // text keeps its shape and only the signed comment differs.
    changed_comment.replace(changed_comment.find("version:1.2.3"), 13, "version:9.9.9");
    EXPECT_TRUE(check(key_->public_key, base64_of(changed_comment), content()).is_error()) << name;

    // The key id of the signature rewritten to the other key's.
    Result<Signature> parsed = read_signature_base64(signature);
    ASSERT_FALSE(parsed.is_error());
    Result<PublicKey> other = read_public_key_base64(other_key_->public_key);
    ASSERT_FALSE(other.is_error());
    // Key and signature are still the matching pair; only the key id carried in the signature
    // differs, so the refusal must come from comparing key ids.
    Signature relabelled = parsed.value();
    relabelled.key_id = other.value().key_id;
    Result<PublicKey> key = read_public_key_base64(key_->public_key);
    EXPECT_TRUE(verify(key.value(), relabelled, content()).is_error()) << name;
  }
}

TEST_F(MinisignTest, RefusesMalformedTexts) {
  std::string signature = testing::sign(*key_, *file_, "timestamp:1", false);
  // The decoded signature has four lines: the untrusted comment, the signature line, the trusted
  // comment and the global signature, in that order, as the cases below use them.
  std::string text = decoded(signature);
  std::string lines[4];
  {
    std::size_t start = 0;
    for (std::string& line : lines) {
      // Each line ends before the next '\n'; start then skips that break.
      std::size_t end = text.find('\n', start);
      line = text.substr(start, end - start);
      start = end + 1;
    }
  }
  // The whole text again, with line breaks added until its base64 needs
  // padding, and then without that padding.
  std::string padded_text = text;
  while (padded_text.size() % 3 == 0) padded_text += "\n";
  // Line breaks were added until the length is no multiple of three, so the encoding ends in "=";
  // cutting at the first "=" leaves base64 without its padding, which must be refused.
  std::string unpadded = base64_of(padded_text);
  unpadded = unpadded.substr(0, unpadded.find('='));

  struct Case {
    const char* what;
    std::string base64;
  };
  // "unknown algorithm" replaces only the first two decoded bytes of the signature line, so its
  // length stays right and only the algorithm tag differs; the short-line cases cut lines to
  // lengths the reader must refuse.
  const Case signatures[] = {
      {"garbage", "this is not base64!"},
      {"base64 without padding", unpadded},
      {"global signature without padding", base64_of(lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n" +
                                                     lines[3].substr(0, lines[3].find('=')) + "\n")},
      {"base64 with a line break", signature.substr(0, 40) + "\n" + signature.substr(40)},
      {"empty", ""},
      {"three lines", base64_of(lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n")},
      {"no untrusted comment", base64_of("comment\n" + lines[1] + "\n" + lines[2] + "\n" + lines[3] + "\n")},
      {"no trusted comment prefix",
       base64_of(lines[0] + "\n" + lines[1] + "\ncomment: x\n" + lines[3] + "\n")},
      {"short signature line",
       base64_of(lines[0] + "\n" + lines[1].substr(0, 40) + "\n" + lines[2] + "\n" + lines[3] + "\n")},
      {"unknown algorithm", base64_of(lines[0] + "\n" + base64_of("Xx" + decoded(lines[1]).substr(2)) + "\n" +
                                      lines[2] + "\n" + lines[3] + "\n")},
      {"short global signature",
       base64_of(lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n" + lines[3].substr(0, 20) + "\n")},
      {"not UTF-8", base64_of(lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\xFF\n" + lines[3] + "\n")},
  };
  // Each case must be refused by reading alone, before any verification.
  for (const Case& c : signatures) {
    EXPECT_TRUE(read_signature_base64(c.base64).is_error()) << c.what;
  }
  // Line endings other than "\n" and a missing final one are fine.
  EXPECT_FALSE(
      read_signature_base64(base64_of(lines[0] + "\r\n" + lines[1] + "\r\n" + lines[2] + "\r\n" + lines[3]))
          .is_error());

  // The key file's second line, between the first and second line breaks, is the base64 key
  // itself.
  std::string key_text = testing::read_file(key_->public_key_file);
  std::string key_line = key_text.substr(key_text.find('\n') + 1);
  key_line = key_line.substr(0, key_line.find('\n'));
  // A valid signature text given as a key must be refused, as must a key whose first two decoded
  // bytes are changed.
  const Case keys[] = {
      {"garbage", "%%%"},
      {"key line only", base64_of(key_line + "\n")},
      {"short key", base64_of("untrusted comment: k\n" + key_line.substr(0, 30) + "\n")},
      {"not Ed25519",
       base64_of("untrusted comment: k\n" + base64_of("Xy" + decoded(key_line).substr(2)) + "\n")},
      {"a signature instead", signature},
  };
  for (const Case& c : keys) {
    EXPECT_TRUE(read_public_key_base64(c.base64).is_error()) << c.what;
  }
  // The whole key file, as base64, still reads, so the refusals above come from the changes made.
  EXPECT_FALSE(read_public_key_base64(key_->public_key).is_error());
}

// A field counts only at the start of the comment or after a tab, spelled "version:" in lower
// case; the first one wins and its value is kept as is, "v" included, while an empty value is
// still a version.
TEST(MinisignSignedVersion, TakesTheFirstVersionField) {
  struct Case {
    const char* comment;
    std::optional<std::string_view> version;
  };
  const Case cases[] = {
      {"timestamp:1\tfile:a.tgz\tversion:1.2.3", "1.2.3"},
      {"version:v2.0.0", "v2.0.0"},
      {"version:1.0.0\tversion:2.0.0", "1.0.0"},
      {"version:", ""},
      {"timestamp:1\tfile:a.tgz", std::nullopt},
      {"timestamp:1 version:1.2.3", std::nullopt},
      {"Version:1.2.3", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    // Only the trusted comment is set: signed_version reads nothing else, so no key or signature
    // bytes are needed.
    Signature signature;
    signature.trusted_comment = c.comment;
    EXPECT_EQ(signed_version(signature), c.version) << c.comment;
  }
}

}  // namespace
}  // namespace shell::updater::minisign
