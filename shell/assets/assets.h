// The shell's embedded local pages: which stored asset answers a local path,
// and the plain bytes of a stored (brotli-compressed) asset.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/common/result.h"

namespace shell::assets {

// Whether the asset table holds a key, compared as a whole.
using HasAsset = std::function<bool(std::string_view key)>;

// The key of the asset that answers a local path: strip one trailing "/",
// percent-decode, strip one leading "/", take the empty path as
// "index.html"; then try "/" + path, "/" + path + ".html",
// "/" + path + "/index.html" and finally "/index.html". Nothing only when the
// table has none of these.
std::optional<std::string> resolve(const HasAsset& has_asset, std::string_view path);

// The same for any table with get(key) that yields an optional.
template <typename Table>
std::optional<std::string> resolve(const Table& table, std::string_view path) {
  return resolve(HasAsset([&table](std::string_view key) { return table.get(key).has_value(); }), path);
}

// Decodes a complete brotli (RFC 7932) stream. Fails for a truncated or
// corrupt stream and for bytes after its end.
Result<std::string> decompress(std::span<const std::uint8_t> stored);

// The media type that an asset is served with, from its key's extension.
std::string_view content_type(std::string_view key);

}  // namespace shell::assets
