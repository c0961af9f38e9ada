// The few URL questions the updater asks, answered by libcurl's URL parser
// so that what is accepted here is exactly what the HTTP client can request.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace shell::updater {

// The lower-case scheme of `text` when it is an absolute URL with an
// authority ("scheme://..."), of any scheme; nothing otherwise.
std::optional<std::string> absolute_url_scheme(std::string_view text);

}  // namespace shell::updater
