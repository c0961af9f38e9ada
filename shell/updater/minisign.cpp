/*
 * Reads minisign public-key and signature files, given as their text or as base64 of it, and
 * checks a signature against data. The read functions split the text into lines, check the comment
 * prefixes, and decode each base64 line with libsodium into fields of fixed size. verify then
 * needs a key whose id matches the signature's, checks the Ed25519 signature over the data or its
 * hash, and checks the global signature over the signature and the trusted comment. signed_version
 * reads a field from that trusted comment.
 */
#include "shell/updater/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>

#include "shell/common/utf8.h"

namespace shell::updater::minisign {
namespace {

constexpr std::string_view UNTRUSTED_PREFIX = "untrusted comment: ";
constexpr std::string_view TRUSTED_PREFIX = "trusted comment: ";

Error minisign_error(std::string_view what) {
  return Error{"minisign: " + std::string(what)};
}

bool sodium_ready() {
  // A function-local static, so sodium_init runs once and its outcome is cached; a failed
  // initialisation is never retried, and every later decode and verify then fails.
  static const bool READY = sodium_init() >= 0;
  return READY;
}

// Splits a file into lines at "\n", dropping a "\r" before it. A final
// line break is optional; nothing but line breaks may follow the last line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::string_view line =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

Result<std::string> decode_base64_text(std::string_view base64_text, std::string_view what) {
  std::optional<std::vector<std::uint8_t>> bytes = decode_base64(base64_text);
  if (!bytes) return minisign_error(std::string(what) + " is not base64");
  std::string text(bytes->begin(), bytes->end());
  // The outer base64 must decode to UTF-8 text before it is split into lines and parsed.
  if (!is_valid_utf8(text)) return minisign_error(std::string(what) + " is not UTF-8 text");
  return text;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  if (!sodium_ready()) return std::nullopt;
  // Each four characters decode to at most three bytes, and three more are added as margin. A
  // 56-character key line gets 45 bytes for its 42.
  std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // Without an ignore set, decoding stops at the first character it cannot read. The end check
  // turns such an early stop into a failure, so trailing junk is not accepted.
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

Result<PublicKey> read_public_key(std::string_view file_text) {
  std::vector<std::string_view> lines = split_lines(file_text);
  if (lines.size() != 2) return minisign_error("a public key has two lines");
  if (!lines[0].starts_with(UNTRUSTED_PREFIX)) return minisign_error("the public key lacks its comment line");
  std::optional<std::vector<std::uint8_t>> bytes = decode_base64(lines[1]);
  // The key line is a two-byte algorithm tag, then the 8-byte key id, then the 32-byte key: 42
  // bytes in all.
  if (!bytes || bytes->size() != 2 + KEY_ID_BYTES + PUBLIC_KEY_BYTES) {
    return minisign_error("the public key line is not a minisign key");
  }
  if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') return minisign_error("the public key is not an Ed25519 key");
  PublicKey key;
  std::copy_n(bytes->begin() + 2, KEY_ID_BYTES, key.key_id.begin());
  std::copy_n(bytes->begin() + 2 + KEY_ID_BYTES, PUBLIC_KEY_BYTES, key.key.begin());
  return key;
}

Result<PublicKey> read_public_key_base64(std::string_view base64_text) {
  std::string text = TRY(decode_base64_text(base64_text, "the public key"));
  return read_public_key(text);
}

Result<Signature> read_signature(std::string_view file_text) {
  std::vector<std::string_view> lines = split_lines(file_text);
  if (lines.size() != 4) return minisign_error("a signature has four lines");
  if (!lines[0].starts_with(UNTRUSTED_PREFIX)) return minisign_error("the signature lacks its comment line");
  if (!lines[2].starts_with(TRUSTED_PREFIX)) return minisign_error("the signature lacks its trusted comment");

  std::optional<std::vector<std::uint8_t>> bytes = decode_base64(lines[1]);
  // The signature line is the two-byte tag, the 8-byte key id and the 64-byte signature: 74 bytes.
  if (!bytes || bytes->size() != 2 + KEY_ID_BYTES + SIGNATURE_BYTES) {
    return minisign_error("the signature line is not a minisign signature");
  }
  Signature signature;
  if ((*bytes)[0] == 'E' && (*bytes)[1] == 'd') {
    signature.algorithm = Algorithm::Legacy;
  } else if ((*bytes)[0] == 'E' && (*bytes)[1] == 'D') {
    signature.algorithm = Algorithm::Prehashed;
  } else {
    return minisign_error("the signature uses an unknown algorithm");
  }
  std::copy_n(bytes->begin() + 2, KEY_ID_BYTES, signature.key_id.begin());
  std::copy_n(bytes->begin() + 2 + KEY_ID_BYTES, SIGNATURE_BYTES, signature.signature.begin());

  // The comment is kept exactly as written, because verify checks the global signature over these
  // same bytes.
  signature.trusted_comment = std::string(lines[2].substr(TRUSTED_PREFIX.size()));

  std::optional<std::vector<std::uint8_t>> global = decode_base64(lines[3]);
  if (!global || global->size() != SIGNATURE_BYTES) {
    return minisign_error("the global signature is malformed");
  }
  std::copy_n(global->begin(), SIGNATURE_BYTES, signature.global_signature.begin());
  return signature;
}

Result<Signature> read_signature_base64(std::string_view base64_text) {
  std::string text = TRY(decode_base64_text(base64_text, "the signature"));
  return read_signature(text);
}

Result<void> verify(const PublicKey& key, const Signature& signature, std::span<const std::uint8_t> data) {
  if (!sodium_ready()) return minisign_error("libsodium cannot be initialised");
  // The key ids are compared before any cryptography, so a signature made with another key gets
  // its own message.
  if (signature.key_id != key.key_id) return minisign_error("the signature was made with another key");

  int verified = -1;
  if (signature.algorithm == Algorithm::Prehashed) {
    // The hash is computed over the buffer where it lies; nothing is copied.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash_state state;
    // BLAKE2b without a key and with the largest output, 64 bytes, as the prehashed form needs.
    crypto_generichash_init(&state, nullptr, 0, hash.size());
    crypto_generichash_update(&state, data.data(), data.size());
    crypto_generichash_final(&state, hash.data(), hash.size());
    verified =
        crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(), key.key.data());
  } else {
    verified =
        crypto_sign_verify_detached(signature.signature.data(), data.data(), data.size(), key.key.data());
  }
  if (verified != 0) return minisign_error("the signature does not match the file");

  // The global signature covers the signature bytes followed by the trusted
  // comment, so that the comment cannot be changed without the key.
  std::vector<std::uint8_t> signed_comment(signature.signature.begin(), signature.signature.end());
  // The signed message is the 64 signature bytes followed by the comment. A 20-byte comment gives
  // 84 bytes.
  signed_comment.insert(signed_comment.end(), signature.trusted_comment.begin(),
                        signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), signed_comment.data(),
                                  signed_comment.size(), key.key.data()) != 0) {
    return minisign_error("the trusted comment does not match its signature");
  }
  return success();
}

std::optional<std::string_view> signed_version(const Signature& signature) {
  constexpr std::string_view PREFIX = "version:";
  std::string_view rest = signature.trusted_comment;
  while (true) {
    std::size_t tab = rest.find('\t');
    // The returned view points into signature.trusted_comment, so the Signature must outlive it.
    // For "timestamp:1\tfile:x\tversion:2.0", the loop skips two fields and returns "2.0".
    std::string_view field = rest.substr(0, tab);
    if (field.starts_with(PREFIX)) return field.substr(PREFIX.size());
    if (tab == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(tab + 1);
  }
}

}  // namespace shell::updater::minisign
