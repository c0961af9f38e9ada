// Unicode Normalization Form C for the IDNA step.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace shell::url::detail {

// The NFC form of `text`, in time that grows as n log n with its length.
// Nothing when the text is too long for the normalizer (2^28 code points).
std::optional<std::u32string> to_nfc(std::u32string_view text);

// True when `text` is in NFC.
bool is_nfc(std::u32string_view text);

}  // namespace shell::url::detail
