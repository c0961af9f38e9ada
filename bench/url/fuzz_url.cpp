// libFuzzer target for the URL parser and the form-urlencoded parser. Any
// bytes must parse to a value or to failure without a crash, and a parsed
// URL must keep the properties the rest of the program relies on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "shell/common/utf8.h"
#include "shell/url/encoding.h"
#include "shell/url/url.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

void check(const shell::url::Url& url) {
  // Every component is escaped or converted to ASCII.
  for (char c : url.href()) require(static_cast<unsigned char>(c) < 0x80);
  // The href is the parser's normal form: parsing it again gives it back.
  const auto again = shell::url::parse(url.href());
  require(again.has_value() && again->href() == url.href());
  // The getters never fail.
  (void)url.origin();
  (void)url.host_getter();
  (void)url.search();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  if (const auto url = shell::url::parse(bytes)) check(*url);

  // The bytes before the first 0x01 are also parsed against the bytes after
  // it as a base.
  const std::size_t split = bytes.find('\x01');
  if (split != std::string_view::npos) {
    if (const auto base = shell::url::parse(bytes.substr(split + 1))) {
      if (const auto url = shell::url::parse(bytes.substr(0, split), &*base)) check(*url);
    }
  }

  for (const auto& [name, value] : shell::url::parse_urlencoded(bytes)) {
    require(shell::is_valid_utf8(name) && shell::is_valid_utf8(value));
  }
  return 0;
}
