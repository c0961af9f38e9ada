#include "shell/url/nfc.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cassert>
#include <vector>

namespace shell::url::detail {

namespace {

// ICU takes lengths as int32_t and UTF-16 may double the count.
constexpr std::size_t MAX_LENGTH = std::size_t{1} << 28;

const icu::Normalizer2& nfc() {
  static const icu::Normalizer2* const INSTANCE = [] {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    assert(U_SUCCESS(status));
    return normalizer;
  }();
  return *INSTANCE;
}

const icu::Normalizer2& nfd() {
  static const icu::Normalizer2* const INSTANCE = [] {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFDInstance(status);
    assert(U_SUCCESS(status));
    return normalizer;
  }();
  return *INSTANCE;
}

icu::UnicodeString to_utf16(std::u32string_view text) {
  return icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(text.data()),
                                       static_cast<int32_t>(text.size()));
}

std::u32string to_utf32(const icu::UnicodeString& text) {
  std::u32string out(static_cast<std::size_t>(text.countChar32()), U'\0');
  UErrorCode status = U_ZERO_ERROR;
  text.toUTF32(reinterpret_cast<UChar32*>(out.data()), static_cast<int32_t>(out.size()), status);
  assert(U_SUCCESS(status));
  return out;
}

// Code points below U+0300 are all starters that nothing composes with
// from behind, so text made only of them is in NFC as it stands. Most
// internationalized domains are Latin text of this kind.
bool below_combining_marks(std::u32string_view text) {
  return std::all_of(text.begin(), text.end(), [](char32_t c) { return c < 0x300; });
}

// The canonical decomposition of `text`, with every run of combining marks
// put in canonical order. ICU orders marks by insertion, one at a time,
// which is quadratic in the length of a run; a stable sort by combining
// class gives the same order at n log n, and ICU's composition of text in
// this form stays linear.
std::u32string canonical_decomposition(std::u32string_view text) {
  const icu::Normalizer2& decomposer = nfd();
  std::u32string out;
  out.reserve(text.size());
  icu::UnicodeString mapping;
  for (const char32_t c : text) {
    if (decomposer.getDecomposition(static_cast<UChar32>(c), mapping)) {
      out += to_utf32(mapping);
    } else {
      out += c;
    }
  }
  std::vector<std::pair<std::uint8_t, char32_t>> run;
  for (std::size_t i = 0; i < out.size();) {
    if (decomposer.getCombiningClass(static_cast<UChar32>(out[i])) == 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    run.clear();
    for (; end < out.size(); ++end) {
      const std::uint8_t ccc = decomposer.getCombiningClass(static_cast<UChar32>(out[end]));
      if (ccc == 0) break;
      run.emplace_back(ccc, out[end]);
    }
    std::stable_sort(run.begin(), run.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t k = 0; k < run.size(); ++k) out[i + k] = run[k].second;
    i = end;
  }
  return out;
}

}  // namespace

std::optional<std::u32string> to_nfc(std::u32string_view text) {
  if (below_combining_marks(text)) return std::u32string(text);
  if (text.size() > MAX_LENGTH) return std::nullopt;
  const icu::Normalizer2& composer = nfc();
  UErrorCode status = U_ZERO_ERROR;
  {
    const icu::UnicodeString utf16 = to_utf16(text);
    if (composer.spanQuickCheckYes(utf16, status) == utf16.length() && U_SUCCESS(status)) {
      return std::u32string(text);
    }
  }
  const icu::UnicodeString decomposed = to_utf16(canonical_decomposition(text));
  status = U_ZERO_ERROR;
  const icu::UnicodeString composed = composer.normalize(decomposed, status);
  if (U_FAILURE(status)) return std::nullopt;
  return to_utf32(composed);
}

bool is_nfc(std::u32string_view text) {
  const auto normalized = to_nfc(text);
  return normalized && *normalized == text;
}

}  // namespace shell::url::detail
