#include "shell/app/navigation_decision.h"

namespace shell {

bool is_inline_frame_document(const url::Url& url) {
  if (url.scheme() != "about") return false;
  std::string path = url.pathname();
  return path == "blank" || path == "srcdoc";
}

bool allows_navigation(std::string_view uri, const std::function<bool(const url::Url&)>& on_navigation) {
  // No address the engine loads holds a NUL: it keeps one only in text it
  // could not parse, which must not be judged by a part of it.
  if (uri.find('\0') != std::string_view::npos) return false;
  // Wherever the engine's parser and ours disagree, allowing the text would
  // let a page take the window anywhere, since the callback could only be
  // asked about something else than what loads.
  auto parsed = url::parse(uri);
  if (!parsed) return false;
  // The engine does not say in which frame a navigation happens, so the
  // top frame is taken back from such a document once it shows.
  if (is_inline_frame_document(*parsed)) return true;
  // A window without a navigation rule of its own lets everything load.
  if (!on_navigation) return true;
  // The callback is the program's; nothing may unwind into WebKit.
  try {
    return on_navigation(*parsed);
  } catch (...) {
    return false;
  }
}

bool is_page_made_address(const url::Url& url) {
  return url.scheme() == "blob" || url.scheme() == "data";
}

bool allows_page_made_download(const url::Url& target, std::string_view top_document, bool gesture) {
  if (!is_page_made_address(target)) return false;
  // The top frame shows one of the window's own pages, or else the blank
  // document that it is about to be taken back from, which saves nothing.
  auto top = url::parse(top_document);
  if (!top || !top->host() || top->host()->empty()) return false;
  if (gesture) return true;
  if (target.scheme() != "blob") return false;
  // A blob's address carries the address of the document that made it.
  // The local start page has a scheme of its own, whose origin the
  // standard leaves opaque; its scheme, host and port are compared instead.
  auto maker = url::parse(target.pathname());
  return maker && maker->scheme() == top->scheme() && maker->host() == top->host() &&
         maker->port() == top->port();
}

}  // namespace shell
