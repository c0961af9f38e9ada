// What the updater tests share: private folders, running the real tools
// (openssl, minisign, scripts/make-update), and a real HTTPS server on
// 127.0.0.1 whose certificate authority the tests trust.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace shell::updater::testing {

using ::tests::TempFolder;

// Runs a program (searched in PATH) and returns its exit status; its
// standard output goes to `output` when given.
int run(const std::vector<std::string>& argv, std::string* output = nullptr);

std::string read_file(const std::filesystem::path& path);
std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& content);

std::filesystem::path source_dir();

// A minisign key pair without a password.
struct KeyPair {
  std::filesystem::path secret_key;
  std::filesystem::path public_key_file;
  // Base64 of the public-key file, as the settings carry it.
  std::string public_key;
};
KeyPair make_key_pair(const std::filesystem::path& dir, const std::string& name);

// Signs `file` with minisign; returns base64 of the signature file.
std::string sign(const KeyPair& key, const std::filesystem::path& file, const std::string& trusted_comment,
                 bool legacy = false);

// Makes a bundle folder `dir` with an executable "quillory" whose content is
// `content`, a library beside it and the bundle mark.
void make_bundle(const std::filesystem::path& dir, const std::string& content);

// The files of a folder, relative path to content, symbolic links as
// "-> target"; for comparing bundles before and after.
std::vector<std::pair<std::string, std::string>> snapshot(const std::filesystem::path& dir);

struct Package {
  std::filesystem::path file;
  std::string signature;
  std::filesystem::path manifest;
};
// Writes a .tar.gz at `out` from entries in JSON, with make-archive.py
// (see there for the entries' form), and returns its bytes.
std::vector<std::uint8_t> make_archive(const std::filesystem::path& out, const std::string& entries);

// Runs `body` in a child process and returns what it returns: empty for
// success, otherwise what went wrong. When `private_tmpfs` is given, the
// child first mounts a tmpfs of `tmpfs_size` there in a mount namespace of
// its own, so that the machine sees nothing of it; a child that may not do
// so (no CAP_SYS_ADMIN) returns "skip: " and the reason.
std::string in_child(const std::function<std::string()>& body,
                     const std::filesystem::path& private_tmpfs = {}, const std::string& tmpfs_size = {});

// Runs `body` as an ordinary user, as in_child does: as the user the test
// runs as when that is not root, and otherwise as "nobody" in a child
// process, with `folder` and everything in it handed over to that user
// first. Root ignores permissions, so this is the only way to see what a
// mode such as 0555 does.
std::string as_ordinary_user(const std::filesystem::path& folder, const std::function<std::string()>& body);

// The user id of "nobody", whom as_ordinary_user and as_nobody run as.
inline constexpr unsigned NOBODY = 65534;

// Runs `body` as "nobody" in a child process, as in_child does, without
// handing anything over: what root owns stays root's. Only for a test that
// runs as root.
std::string as_nobody(const std::function<std::string()>& body);

// Runs scripts/make-update.
Package make_update(const std::filesystem::path& bundle, const std::string& version, const KeyPair& key,
                    const std::filesystem::path& out_dir, const std::string& url_base, bool legacy = false);

// The HTTPS server of https_server.py, serving `root`, and the same paths
// over plain http on another port.
class HttpsServer {
 public:
  explicit HttpsServer(const std::filesystem::path& root);
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  std::string url(const std::string& path) const;
  std::string plain_url(const std::string& path) const;
  const std::filesystem::path& ca_file() const { return ca_file_; }
  // One JSON object per request received so far.
  std::vector<std::string> requests() const;

 private:
  TempFolder dir_;
  std::filesystem::path ca_file_;
  std::filesystem::path log_;
  int pid_ = -1;
  int port_ = 0;
  int plain_port_ = 0;
};

// A listener on 127.0.0.1 that accepts connections and never says a word:
// a client waits in its TLS handshake.
class SilentListener {
 public:
  SilentListener();
  ~SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

  std::string url(const std::string& path) const;

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace shell::updater::testing
