// The updater's HTTP client: one GET request at a time over libcurl, with
// TLS checked against the system's trust store and the environment's proxy
// settings honoured.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/common/result.h"

namespace shell::updater {

// Identifies the updater to servers: its component name and version.
extern const char USER_AGENT[];

struct TlsOptions {
  bool accept_invalid_certs = false;
  bool accept_invalid_hostnames = false;
  // A PEM file of certificates trusted besides the system's; empty in
  // releases, set by tests.
  std::string extra_ca_file;
};

// A final response: one that is no redirect, or a redirect that was not to
// be followed.
struct Response {
  long status = 0;
  // The body read whole, or why it could not be: a final response can
  // arrive and its body still fail (cut short, too long, stalled).
  Result<std::vector<std::uint8_t>> body = std::vector<std::uint8_t>{};
};

// Called after each received piece of a body, with the piece's size and the
// announced length when there is one.
using ChunkCallback = std::function<void(std::size_t chunk, std::optional<std::uint64_t> total)>;

// Whether the body of a final response outside 200 to 299 is read at all.
enum class SuccessOnly { No, Yes };

// No cap on the size of a response body.
inline constexpr std::size_t NO_BODY_LIMIT = static_cast<std::size_t>(-1);

// How long a transfer may receive nothing before it fails: a server that
// stops sending must not hold the update thread for the life of the
// process. There is no limit on a transfer that keeps receiving.
inline constexpr std::chrono::seconds STALL_LIMIT{60};

// How a request is made: which certificates it trusts, and how long it may
// receive nothing. The program keeps STALL_LIMIT; tests shorten it so that
// a stalled server can be shown to fail without a minute's wait.
struct RequestOptions {
  TlsOptions tls;
  std::chrono::seconds stall_limit = STALL_LIMIT;
};

// Sends GET `url` with the given Accept header, following at most 10
// redirects in a row. The first request may use http or https; redirects
// are followed to https only, so that a redirect cannot take a request off
// TLS. A transfer fails when it receives nothing for the options' stall
// limit; otherwise it has no time limit.
// Fails when no final response arrives: no connection, a TLS failure, too
// many redirects or a redirect that is refused.
// `on_chunk`, if set, is called after each received piece of the final
// response's body. With SuccessOnly::Yes the transfer stops at the first
// piece of a body whose status is not a success. A body longer than
// `body_limit` bytes fails the transfer as soon as it exceeds the limit.
// The body buffer is reserved from the announced length, so a complete
// download is held once and never copied.
Result<Response> http_get(const std::string& url, const std::string& accept, const RequestOptions& options,
                          const ChunkCallback& on_chunk = {}, SuccessOnly success_only = SuccessOnly::No,
                          std::size_t body_limit = NO_BODY_LIMIT);

}  // namespace shell::updater
