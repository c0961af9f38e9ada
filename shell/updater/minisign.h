// Reading and checking minisign public keys and signatures
// (https://jedisct1.github.io/minisign/, "Signature format"), with the
// texts given as base64 of the files that minisign writes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/common/result.h"

namespace shell::updater::minisign {

inline constexpr std::size_t KEY_ID_BYTES = 8;
inline constexpr std::size_t PUBLIC_KEY_BYTES = 32;
inline constexpr std::size_t SIGNATURE_BYTES = 64;

struct PublicKey {
  std::array<std::uint8_t, KEY_ID_BYTES> key_id{};
  std::array<std::uint8_t, PUBLIC_KEY_BYTES> key{};
};

enum class Algorithm {
  // "Ed": the Ed25519 signature covers the file itself.
  Legacy,
  // "ED": the Ed25519 signature covers the file's BLAKE2b-512 hash.
  Prehashed,
};

struct Signature {
  Algorithm algorithm = Algorithm::Prehashed;
  std::array<std::uint8_t, KEY_ID_BYTES> key_id{};
  std::array<std::uint8_t, SIGNATURE_BYTES> signature{};
  // The text after "trusted comment: ".
  std::string trusted_comment;
  std::array<std::uint8_t, SIGNATURE_BYTES> global_signature{};
};

// Decodes standard base64 with canonical padding; nothing on any deviation
// (other characters, missing padding, stray bits, whitespace).
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);

// Reads the public-key file: an "untrusted comment: " line, then the key
// line.
Result<PublicKey> read_public_key(std::string_view file_text);
// The same, from base64 of the file.
Result<PublicKey> read_public_key_base64(std::string_view base64_text);

// Reads the signature file: an "untrusted comment: " line, the signature
// line, a "trusted comment: " line and the global signature line.
Result<Signature> read_signature(std::string_view file_text);
// The same, from base64 of the file.
Result<Signature> read_signature_base64(std::string_view base64_text);

// Checks that `signature` was made by `key` over `data`, and that its
// global signature covers the signature and the trusted comment.
Result<void> verify(const PublicKey& key, const Signature& signature, std::span<const std::uint8_t> data);

// The value of the first tab-separated field of the trusted comment that
// begins with "version:", without that prefix; nothing when there is none.
std::optional<std::string_view> signed_version(const Signature& signature);

}  // namespace shell::updater::minisign
