#include "shell/semver/semver.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "shell/common/ascii.h"
#include "shell/common/split.h"

namespace shell::semver {
namespace {

bool is_identifier_char(char c) {
  return is_ascii_alphanumeric(c) || c == '-';
}

bool is_numeric(std::string_view s) {
  for (char c : s) {
    if (!is_ascii_digit(c)) return false;
  }
  return !s.empty();
}

std::optional<std::uint64_t> parse_number(std::string_view s) {
  if (!is_numeric(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Pre-release identifiers: numeric ones may not have leading zeros.
bool valid_identifiers(std::string_view s, bool numeric_rule) {
  for (std::string_view field : split(s, '.')) {
    if (field.empty()) return false;
    for (char c : field) {
      if (!is_identifier_char(c)) return false;
    }
    if (numeric_rule && is_numeric(field) && field.size() > 1 && field[0] == '0') return false;
  }
  return true;
}

// Compares dot-separated identifier lists as semver.org orders pre-release
// parts: numeric fields numerically and below alphanumeric ones, others by
// bytes, and a shorter list first when it is a prefix of the longer one.
std::strong_ordering compare_fields(std::string_view a, std::string_view b) {
  std::vector<std::string_view> fa = split(a, '.');
  std::vector<std::string_view> fb = split(b, '.');
  for (std::size_t i = 0; i < fa.size() && i < fb.size(); ++i) {
    bool na = is_numeric(fa[i]);
    bool nb = is_numeric(fb[i]);
    if (na && nb) {
      // Compare numerically without overflow: strip leading zeros (build
      // metadata may have them), then by length, then by digits.
      std::string_view x = fa[i].substr(std::min(fa[i].find_first_not_of('0'), fa[i].size()));
      std::string_view y = fb[i].substr(std::min(fb[i].find_first_not_of('0'), fb[i].size()));
      if (x.size() != y.size()) return x.size() <=> y.size();
      if (auto c = x.compare(y); c != 0) return c <=> 0;
      // Equal values written with different leading zeros ("01" and "1" in
      // build metadata) are still different versions; order the shorter
      // text first so that the order agrees with equality.
      if (fa[i].size() != fb[i].size()) return fa[i].size() <=> fb[i].size();
    } else if (na != nb) {
      return na ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = fa[i].compare(fb[i]); c != 0) {
      return c <=> 0;
    }
  }
  return fa.size() <=> fb.size();
}

}  // namespace

std::optional<Version> parse(std::string_view text) {
  Version version;
  std::size_t plus = text.find('+');
  if (plus != std::string_view::npos) {
    std::string_view build = text.substr(plus + 1);
    if (!valid_identifiers(build, false)) return std::nullopt;
    version.build = build;
    text = text.substr(0, plus);
  }
  std::size_t dash = text.find('-');
  if (dash != std::string_view::npos) {
    std::string_view pre = text.substr(dash + 1);
    if (!valid_identifiers(pre, true)) return std::nullopt;
    version.pre_release = pre;
    text = text.substr(0, dash);
  }
  std::vector<std::string_view> numbers = split(text, '.');
  if (numbers.size() != 3) return std::nullopt;
  auto major = parse_number(numbers[0]);
  auto minor = parse_number(numbers[1]);
  auto patch = parse_number(numbers[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

std::string to_string(const Version& version) {
  std::string text = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                     std::to_string(version.patch);
  if (!version.pre_release.empty()) text += "-" + version.pre_release;
  if (!version.build.empty()) text += "+" + version.build;
  return text;
}

std::strong_ordering compare(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; std::is_neq(c)) return c;
  if (auto c = a.minor <=> b.minor; std::is_neq(c)) return c;
  if (auto c = a.patch <=> b.patch; std::is_neq(c)) return c;
  if (a.pre_release.empty() != b.pre_release.empty()) {
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  if (!a.pre_release.empty()) {
    if (auto c = compare_fields(a.pre_release, b.pre_release); std::is_neq(c)) return c;
  }
  if (a.build.empty() != b.build.empty()) {
    return a.build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  if (!a.build.empty()) return compare_fields(a.build, b.build);
  return std::strong_ordering::equal;
}

}  // namespace shell::semver
