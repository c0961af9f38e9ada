// Semantic versions (semver.org 2.0.0): parsing, ordering and the normal
// text form.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace shell::semver {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  // The pre-release part after "-", and the build metadata after "+"; empty
  // when absent.
  std::string pre_release;
  std::string build;

  bool operator==(const Version&) const = default;
};

// Parses "major.minor.patch[-pre][+build]". Numbers have no leading zeros;
// identifiers are non-empty runs of [0-9A-Za-z-].
std::optional<Version> parse(std::string_view text);

// The normal text form: "major.minor.patch", then "-pre" and "+build" when
// present.
std::string to_string(const Version& version);

// Precedence of semver.org, with one addition: when everything else is equal
// the build metadata decides, compared field by field like a pre-release
// part, so that 1.0.0+2 orders after 1.0.0+1 and 1.0.0+1 after 1.0.0. Numeric
// fields of equal value written with different leading zeros order the
// shorter first, so that two versions compare equal only when they are.
std::strong_ordering compare(const Version& a, const Version& b);

}  // namespace shell::semver
