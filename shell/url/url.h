// URLs as the WHATWG URL Standard defines them: the basic URL parser, the
// serializer and the component getters, and the
// application/x-www-form-urlencoded parser.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shell::url {

class Parser;

class Url {
 public:
  // The URL's serialization (the href getter).
  const std::string& href() const;

  // The scheme without its ":", lower-cased by the parser.
  std::string_view scheme() const;
  std::string_view username() const;
  std::string_view password() const;
  // The serialized host: a domain (lower-case ASCII for special schemes), an
  // IPv4 address, "[" IPv6 "]", an opaque host as written, or the empty host.
  // Nothing when the URL has no host.
  const std::optional<std::string>& host() const;
  // The port, when it is not the scheme's default.
  std::optional<std::uint16_t> port() const;
  bool has_opaque_path() const;
  // The query without its leading "?"; nothing when the URL has none.
  const std::optional<std::string>& query() const;
  // The fragment without its leading "#"; nothing when the URL has none.
  const std::optional<std::string>& fragment() const;

  // The getters of the Standard's URL class, with their exact values.
  std::string origin() const;
  std::string protocol() const;
  std::string host_getter() const;
  std::string hostname() const;
  std::string port_getter() const;
  std::string pathname() const;
  std::string search() const;
  std::string hash() const;

  // Filled in by the parser.
  struct Parts;
  explicit Url(Parts parts);
  Url(const Url&);
  Url(Url&&) noexcept;
  Url& operator=(const Url&);
  Url& operator=(Url&&) noexcept;
  ~Url();

 private:
  friend class Parser;

  std::string href_;
  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;
  std::optional<std::uint16_t> port_;
  // The serialized path: "/" before each segment, or the opaque path as it
  // is.
  std::string path_;
  bool opaque_path_ = false;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// The basic URL parser, with an optional base URL. Failure is nothing, never
// an exception, whatever the bytes (input that is not UTF-8 included).
std::optional<Url> parse(std::string_view input, const Url* base = nullptr);

// The application/x-www-form-urlencoded parser: name and value pairs in
// order, "+" read as a space, percent escapes decoded, invalid UTF-8 replaced
// by U+FFFD.
std::vector<std::pair<std::string, std::string>> parse_urlencoded(std::string_view input);

}  // namespace shell::url
