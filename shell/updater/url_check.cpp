/*
 * Reports whether text is an absolute URL by letting libcurl's URL parser take it whole and
 * reading back the scheme it found; each libcurl allocation is released by a unique_ptr with its
 * own deleter.
 */
#include "shell/updater/url_check.h"

#include <curl/curl.h>

#include <memory>

#include "shell/common/ascii.h"

namespace shell::updater {
namespace {

struct CurlUrlDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
struct CurlStringDeleter {
  void operator()(char* text) const { curl_free(text); }
};

}  // namespace

std::optional<std::string> absolute_url_scheme(std::string_view text) {
  // The parser reads a C string: an embedded NUL would cut the URL short.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  std::unique_ptr<CURLU, CurlUrlDeleter> handle(curl_url());
  if (!handle) return std::nullopt;
  std::string copy(text);
  // CURLU_NON_SUPPORT_SCHEME lets schemes libcurl cannot fetch still parse, so any scheme is
  // reported; text the parser rejects yields nothing.
  if (curl_url_set(handle.get(), CURLUPART_URL, copy.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  char* raw = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_SCHEME, &raw, 0) != CURLUE_OK) return std::nullopt;
  std::unique_ptr<char, CurlStringDeleter> scheme(raw);
  return to_ascii_lower(scheme.get());
}

}  // namespace shell::updater
