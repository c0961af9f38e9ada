// The program's constant data that the build generates (config/tools/embed.cpp):
// the stored start page and the default window icon's pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <string_view>

namespace quillory::embedded {

struct StoredAsset {
  std::string_view key;
  // A brotli stream.
  std::span<const std::uint8_t> bytes;
};

extern const StoredAsset ASSETS[];
extern const std::size_t ASSET_COUNT;

inline constexpr std::uint32_t WINDOW_ICON_SIDE = 32;
extern const std::uint8_t WINDOW_ICON_RGBA[WINDOW_ICON_SIDE * WINDOW_ICON_SIDE * 4];

}  // namespace quillory::embedded
