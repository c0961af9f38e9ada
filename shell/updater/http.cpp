#include "shell/updater/http.h"

#include <curl/curl.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>

namespace shell::updater {

const char USER_AGENT[] = "quillory-updater/" QUILLORY_UPDATER_VERSION;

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

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::atomic<long> CURRENT_STALL_LIMIT_SECONDS{STALL_LIMIT.count()};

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

}  // namespace

void set_stall_limit_for_testing(std::chrono::seconds limit) {
  CURRENT_STALL_LIMIT_SECONDS = limit.count();
}

Response http_get(const std::string& url, const std::string& accept, const TlsOptions& tls,
                  const ChunkCallback& on_chunk, SuccessOnly success_only, std::size_t body_limit) {
  Response response;
  if (!curl_ready()) {
    response.error = "libcurl cannot be initialised";
    return response;
  }
  std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
  if (!handle) {
    response.error = "libcurl cannot make a request";
    return response;
  }
  CURL* curl = handle.get();

  std::unique_ptr<curl_slist, CurlListDeleter> headers;
  std::string accept_header = "Accept: " + accept;
  headers.reset(curl_slist_append(nullptr, accept_header.c_str()));

  // The extra certificates are added to the system's, not put in their
  // place: CURLOPT_CAINFO alone would replace the default bundle, so both
  // are handed over as one in-memory bundle.
  std::string ca_bundle;
  if (!tls.extra_ca_file.empty()) {
    const char* system_bundle = nullptr;
    curl_easy_getinfo(curl, CURLINFO_CAINFO, &system_bundle);
    std::optional<std::string> system_certs = read_file(system_bundle ? system_bundle : FALLBACK_CA_BUNDLE);
    std::optional<std::string> extra_certs = read_file(tls.extra_ca_file);
    if (!extra_certs) {
      response.error = "cannot read the certificate file " + tls.extra_ca_file;
      return response;
    }
    ca_bundle = system_certs.value_or("") + "\n" + *extra_certs;
  }

  Transfer transfer{curl,       &response.body,
                    &on_chunk,  success_only == SuccessOnly::Yes,
                    body_limit, std::chrono::seconds(CURRENT_STALL_LIMIT_SECONDS.load())};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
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
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, tls.accept_invalid_certs ? 0L : 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST,
                   (tls.accept_invalid_certs || tls.accept_invalid_hostnames) ? 0L : 2L);
  if (!ca_bundle.empty()) {
    curl_blob blob{ca_bundle.data(), ca_bundle.size(), CURL_BLOB_NOCOPY};
    curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob);
  }

  CURLcode result = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);

  if (result == CURLE_OK) {
    response.outcome = Outcome::Complete;
    return response;
  }
  response.error = curl_easy_strerror(result);
  if (transfer.callback_failed) response.error = "the response body could not be stored";
  if (transfer.stalled) {
    response.error = "nothing was received for " + std::to_string(transfer.stall_limit.count()) + " s";
  }
  if (transfer.too_large) {
    response.error = "the response body is longer than " + std::to_string(body_limit) + " bytes";
  }
  // A failure after a final, non-redirect status line means that the body
  // was cut short; anything earlier means there was no response at all.
  bool final_response = response.status >= 100 && !(response.status >= 300 && response.status < 400) &&
                        result != CURLE_TOO_MANY_REDIRECTS;
  response.outcome = final_response ? Outcome::BodyFailed : Outcome::RequestFailed;
  return response;
}

}  // namespace shell::updater
