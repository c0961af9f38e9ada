#include "shell/url/url.h"

#include "shell/url/parts.h"

namespace shell::url {

Url::Url(Parts parts)
    : scheme_(std::move(parts.scheme)),
      username_(std::move(parts.username)),
      password_(std::move(parts.password)),
      host_(std::move(parts.host)),
      port_(parts.port),
      path_(std::move(parts.path)),
      opaque_path_(parts.opaque_path),
      query_(std::move(parts.query)),
      fragment_(std::move(parts.fragment)) {
  // URL serializer
  std::size_t size = scheme_.size() + 1 + path_.size();
  if (host_) size += 2 + username_.size() + password_.size() + 2 + host_->size() + 6;
  if (query_) size += 1 + query_->size();
  if (fragment_) size += 1 + fragment_->size();
  href_.reserve(size + 2);
  href_ += scheme_;
  href_ += ':';
  if (host_) {
    href_ += "//";
    if (!username_.empty() || !password_.empty()) {
      href_ += username_;
      if (!password_.empty()) {
        href_ += ':';
        href_ += password_;
      }
      href_ += '@';
    }
    href_ += *host_;
    if (port_) {
      href_ += ':';
      href_ += std::to_string(*port_);
    }
  } else if (!opaque_path_ && path_.size() > 1 && path_[0] == '/' && path_[1] == '/') {
    // Without this, a path whose first segment is empty would read back as
    // an authority.
    href_ += "/.";
  }
  href_ += path_;
  if (query_) {
    href_ += '?';
    href_ += *query_;
  }
  if (fragment_) {
    href_ += '#';
    href_ += *fragment_;
  }
}

Url::Url(const Url&) = default;
Url::Url(Url&&) noexcept = default;
Url& Url::operator=(const Url&) = default;
Url& Url::operator=(Url&&) noexcept = default;
Url::~Url() = default;

const std::string& Url::href() const {
  return href_;
}
std::string_view Url::scheme() const {
  return scheme_;
}
std::string_view Url::username() const {
  return username_;
}
std::string_view Url::password() const {
  return password_;
}
const std::optional<std::string>& Url::host() const {
  return host_;
}
std::optional<std::uint16_t> Url::port() const {
  return port_;
}
bool Url::has_opaque_path() const {
  return opaque_path_;
}
const std::optional<std::string>& Url::query() const {
  return query_;
}
const std::optional<std::string>& Url::fragment() const {
  return fragment_;
}

// The origin of a URL, serialized; "null" for an opaque origin.
std::string Url::origin() const {
  if (scheme_ == "blob") {
    // A blob URL without an entry takes the origin of the URL in its path,
    // when that is an http or https URL.
    const auto inner = parse(pathname());
    if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) return inner->origin();
    return "null";
  }
  if (scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss" || scheme_ == "ftp") {
    std::string out = scheme_ + "://" + host_.value_or("");
    // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) about
    // a literal put in front of a temporary string.
    if (port_) {
      out += ':';
      out += std::to_string(*port_);
    }
    return out;
  }
  return "null";
}

std::string Url::protocol() const {
  return scheme_ + ":";
}

std::string Url::host_getter() const {
  if (!host_) return {};
  if (!port_) return *host_;
  return *host_ + ":" + std::to_string(*port_);
}

std::string Url::hostname() const {
  return host_.value_or("");
}

std::string Url::port_getter() const {
  return port_ ? std::to_string(*port_) : std::string();
}

std::string Url::pathname() const {
  return path_;
}

std::string Url::search() const {
  if (!query_ || query_->empty()) return {};
  return "?" + *query_;
}

std::string Url::hash() const {
  if (!fragment_ || fragment_->empty()) return {};
  return "#" + *fragment_;
}

}  // namespace shell::url
