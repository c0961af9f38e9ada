// What the window does with a navigation before anything is loaded: the
// part of the decision that needs no engine, kept apart so that it can be
// checked on plain text.
#pragma once

#include <functional>
#include <string_view>

#include "shell/url/url.h"

namespace shell {

// about:blank and about:srcdoc are the documents of a frame without an
// address, with an address that does not parse, or with its content written
// inline by its page: they are part of that page, not a place to go to.
bool is_inline_frame_document(const url::Url& url);

// Whether a navigation to `uri`, the text the engine reports, may happen.
// Text that holds a NUL or that our parser refuses is refused without
// asking anyone; a frame's
// inline document loads without asking; everything else is the window's
// callback's to decide (one that throws refuses; a window without one
// lets it load).
bool allows_navigation(std::string_view uri, const std::function<bool(const url::Url&)>& on_navigation);

}  // namespace shell
