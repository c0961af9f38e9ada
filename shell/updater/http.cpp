#include "shell/updater/http.h"

#include <curl/curl.h>

#include <memory>
#include <new>

#include "shell/common/read_file.h"
#include "shell/common/version.h"

namespace shell::updater {

const char USER_AGENT[] = "quillory-updater/" QUILLORY_VERSION;

namespace {

constexpr long MAX_REDIRECTS = 10;
constexpr char FALLBACK_CA_BUNDLE[] = "/etc/ssl/certs/ca-certificates.crt";

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

bool curl_ready() {
  static const bool READY = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return READY;
}

struct Transfer {
  CURL* handle = nullptr;
  std::vector<std::uint8_t>* body = nullptr;
  const ChunkCallback* on_chunk = nullptr;
  bool success_only = false;
  std::size_t body_limit = NO_BODY_LIMIT;
  std::chrono::seconds stall_limit{STALL_LIMIT};
  bool reserved = false;
  bool callback_failed = false;
  bool too_large = false;
  bool stalled = false;
  // The body bytes received so far, and when that count last changed.
  curl_off_t received = 0;
  std::chrono::steady_clock::time_point last_progress = std::chrono::steady_clock::now();
};

// libcurl calls this at least about once a second, also while nothing
// arrives; a count of received bytes that has not moved for the stall
// limit ends the transfer.
int watch_progress(void* user, curl_off_t /*download_total*/, curl_off_t download_now,
                   curl_off_t /*upload_total*/, curl_off_t /*upload_now*/) {
  auto* transfer = static_cast<Transfer*>(user);
  auto now = std::chrono::steady_clock::now();
  if (download_now != transfer->received) {
    transfer->received = download_now;
    transfer->last_progress = now;
    return 0;
  }
  if (now - transfer->last_progress < transfer->stall_limit) return 0;
  transfer->stalled = true;
  return 1;
}

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::size_t length = size * count;
  curl_off_t announced = -1;
  curl_easy_getinfo(transfer->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  if (transfer->success_only) {
    long status = 0;
    curl_easy_getinfo(transfer->handle, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) return CURL_WRITEFUNC_ERROR;
  }
  // The limit is checked before anything is stored, against what has
  // arrived and what was announced, so that an endless or huge body is
  // never read past it.
  if (length > transfer->body_limit - transfer->body->size() ||
      (announced > 0 && static_cast<std::uint64_t>(announced) > transfer->body_limit)) {
    transfer->too_large = true;
    return CURL_WRITEFUNC_ERROR;
  }
  // No exception may cross into libcurl: a failure ends the transfer.
  try {
    if (!transfer->reserved) {
      transfer->reserved = true;
      if (announced > 0) {
        // An announced length is only a hint; one too large to reserve is
        // ignored and the buffer grows as the body arrives.
        try {
          transfer->body->reserve(static_cast<std::size_t>(announced));
        } catch (const std::exception&) {
        }
      }
    }
    transfer->body->insert(transfer->body->end(), data, data + length);
    if (*transfer->on_chunk) {
      std::optional<std::uint64_t> total;
      if (announced >= 0) total = static_cast<std::uint64_t>(announced);
      (*transfer->on_chunk)(length, total);
    }
  } catch (...) {
    transfer->callback_failed = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return length;
}

// The certificates a transfer trusts when `extra_ca_file` is set: the
// system's and the file's, as one in-memory bundle. CURLOPT_CAINFO alone
// would put the file in place of the system's bundle, not beside it.
Result<std::string> ca_bundle_with(CURL* curl, const std::string& extra_ca_file) {
  const char* system_bundle = nullptr;
  curl_easy_getinfo(curl, CURLINFO_CAINFO, &system_bundle);
  std::optional<std::string> system_certs = read_file(system_bundle ? system_bundle : FALLBACK_CA_BUNDLE);
  std::optional<std::string> extra_certs = read_file(extra_ca_file);
  if (!extra_certs) return Error{"cannot read the certificate file " + extra_ca_file};
  return system_certs.value_or("") + "\n" + *extra_certs;
}

// The request itself: GET with the given headers, http or https first and
// https only after a redirect, and the body and progress handed to
// `transfer`.
void set_request(CURL* curl, const std::string& url, curl_slist* headers, Transfer& transfer) {
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, USER_AGENT);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, MAX_REDIRECTS);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // The stall limit is watched through the progress callback; setting up
  // the connection, TLS handshake included, gets the same limit of its own.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, watch_progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(transfer.stall_limit.count()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
}

// Which certificates are trusted and how strictly. `ca_bundle` must outlive
// the transfer: libcurl does not copy it.
void set_tls(CURL* curl, const TlsOptions& tls, std::string& ca_bundle) {
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, tls.accept_invalid_certs ? 0L : 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST,
                   (tls.accept_invalid_certs || tls.accept_invalid_hostnames) ? 0L : 2L);
  if (!ca_bundle.empty()) {
    curl_blob blob{ca_bundle.data(), ca_bundle.size(), CURL_BLOB_NOCOPY};
    curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob);
  }
}

// Why a transfer failed: what this code stopped it for, if anything,
// otherwise libcurl's own description.
Error transfer_error(CURLcode result, const Transfer& transfer) {
  if (transfer.too_large) {
    return Error{"the response body is longer than " + std::to_string(transfer.body_limit) + " bytes"};
  }
  if (transfer.stalled) {
    return Error{"nothing was received for " + std::to_string(transfer.stall_limit.count()) + " s"};
  }
  if (transfer.callback_failed) return Error{"the response body could not be stored"};
  return Error{curl_easy_strerror(result)};
}

}  // namespace

Result<Response> http_get(const std::string& url, const std::string& accept, const RequestOptions& options,
                          const ChunkCallback& on_chunk, SuccessOnly success_only, std::size_t body_limit) {
  if (!curl_ready()) return Error{"libcurl cannot be initialised"};
  std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
  if (!handle) return Error{"libcurl cannot make a request"};
  CURL* curl = handle.get();

  std::string ca_bundle;
  if (!options.tls.extra_ca_file.empty()) ca_bundle = TRY(ca_bundle_with(curl, options.tls.extra_ca_file));
  std::string accept_header = "Accept: " + accept;
  std::unique_ptr<curl_slist, CurlListDeleter> headers(curl_slist_append(nullptr, accept_header.c_str()));

  std::vector<std::uint8_t> body;
  Transfer transfer{
      curl, &body, &on_chunk, success_only == SuccessOnly::Yes, body_limit, options.stall_limit};
  set_request(curl, url, headers.get(), transfer);
  set_tls(curl, options.tls, ca_bundle);

  CURLcode result = curl_easy_perform(curl);
  Response response;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  if (result == CURLE_OK) {
    response.body = std::move(body);
    return response;
  }
  // A failure after a final, non-redirect status line means that the body
  // was cut short; anything earlier means there was no response at all.
  bool final_response = response.status >= 100 && !(response.status >= 300 && response.status < 400) &&
                        result != CURLE_TOO_MANY_REDIRECTS;
  if (!final_response) return transfer_error(result, transfer);
  response.body = transfer_error(result, transfer);
  return response;
}

}  // namespace shell::updater
