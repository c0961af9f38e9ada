#include "shell/url/unicode_data.h"

#include <algorithm>
#include <cassert>

namespace shell::url::detail {

namespace {

// The row of a range table that holds `c`: the last row that starts at or
// before it. Both tables start at U+0000, so there always is one.
std::size_t row_of(std::span<const char32_t> starts, char32_t c) {
  const auto after = std::upper_bound(starts.begin(), starts.end(), c);
  assert(after != starts.begin());
  return static_cast<std::size_t>(after - starts.begin()) - 1;
}

}  // namespace

IdnaMapping idna_mapping(char32_t c) {
  if (c > 0x10FFFF) return {IdnaStatus::Disallowed, {}};
  const std::uint32_t value = tables::MAPPING_VALUES[row_of(tables::MAPPING_STARTS, c)];
  const auto status = static_cast<IdnaStatus>(value & 0x7);
  const std::size_t length = (value >> 3) & 0x1F;
  const std::size_t offset = value >> 8;
  return {status, std::u32string_view(tables::MAPPING_TEXT.data() + offset, length)};
}

CharProperties char_properties(char32_t c) {
  if (c > 0x10FFFF) return {};
  const std::uint8_t value = tables::PROPERTY_VALUES[row_of(tables::PROPERTY_STARTS, c)];
  return {
      .bidi = static_cast<BidiClass>(value & 0x7),
      .joins_left = (value & 0x08) != 0,
      .joins_right = (value & 0x10) != 0,
      .transparent = (value & 0x20) != 0,
      .virama = (value & 0x40) != 0,
      .mark = (value & 0x80) != 0,
  };
}

std::string_view idna_unicode_version() {
  return tables::UNICODE_VERSION;
}

}  // namespace shell::url::detail
