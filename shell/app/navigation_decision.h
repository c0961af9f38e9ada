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

// blob: and data: addresses hold content that a page made itself: they are
// never handed to the system, and never shown in place of the page.
bool is_page_made_address(const url::Url& url);

// Whether a followed link to `target`, a blob: or data: address, may go
// ahead as a download that the page made, while the top frame shows
// `top_document`. A user's click (`gesture`) asks for it from any frame.
// Without a click only a blob made by the top document's own origin may:
// no frame of another origin can make one. A data: address names no
// origin, so without a click it never goes.
bool allows_page_made_download(const url::Url& target, std::string_view top_document, bool gesture);

}  // namespace shell
