// The Unicode data of the IDNA step: the UTS #46 mapping table and the
// character classes its validity rules need. The tables themselves are
// generated (unicode_tables.cpp, written by scripts/make-idna-table).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace shell::url::detail {

// The status of a code point in the UTS #46 mapping table.
enum class IdnaStatus : std::uint8_t { Valid, Mapped, Ignored, Deviation, Disallowed };

struct IdnaMapping {
  IdnaStatus status;
  // The replacement of a mapped code point; empty for every other status.
  std::u32string_view replacement;
};

IdnaMapping idna_mapping(char32_t c);

// The Bidi classes RFC 5893's rules tell apart. R stands for R and AL;
// Neutral for ES, CS, ET, ON and BN, which both directions allow; Other for
// every class that neither allows (B, S, WS, the embedding controls).
enum class BidiClass : std::uint8_t { Other, L, R, AN, EN, NSM, Neutral };

// The properties of one code point that the label rules look at.
struct CharProperties {
  BidiClass bidi;
  bool joins_left;   // Joining_Type L or D
  bool joins_right;  // Joining_Type R or D
  bool transparent;  // Joining_Type T
  bool virama;       // Canonical_Combining_Class Virama
  bool mark;         // General_Category Mark
};

CharProperties char_properties(char32_t c);

// The Unicode version of the generated tables, e.g. "18.0.0".
std::string_view idna_unicode_version();

namespace tables {
extern const char UNICODE_VERSION[];
extern const std::span<const char32_t> MAPPING_STARTS;
extern const std::span<const std::uint32_t> MAPPING_VALUES;
extern const std::span<const char32_t> MAPPING_TEXT;
extern const std::span<const char32_t> PROPERTY_STARTS;
extern const std::span<const std::uint8_t> PROPERTY_VALUES;
}  // namespace tables

}  // namespace shell::url::detail
