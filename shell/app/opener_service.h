// The system opener: hands URLs to the system's default handler, and,
// when asked, intercepts clicks on links that want a new window.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "shell/app/service.h"
#include "shell/url/url.h"

namespace shell {

enum class LinkInterception { Off, On };

std::unique_ptr<Service> opener_service(LinkInterception interception);

// Whether the opener hands `url` to the system: http, https, mailto and tel
// addresses, the same four that its default URL scope allows. Every other
// scheme is handed to nothing.
bool is_handed_to_system(const url::Url& url);

// The page script of the interception: on a click that no earlier handler
// cancelled, made with the primary button and without Meta or Alt, on a link
// with an http, https, mailto or tel address that targets "_blank" or was
// clicked with Control or Shift, it cancels the click and calls the opener's
// "open_url" command.
extern const char LINK_INTERCEPTION_SCRIPT[];

// Hands `url` to the system's default handler for its scheme (or to
// `application`) when is_handed_to_system allows it and, during a
// navigation decision, the window's limit on hand-offs lets it go; gives an
// error otherwise. Returns once the handler has been started, without waiting for
// it to finish.
Result<void> open_with_system(std::string_view url, std::optional<std::string_view> application);

}  // namespace shell
