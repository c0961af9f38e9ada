#include "shell/url/uts46.h"

#include <algorithm>
#include <vector>

#include "shell/url/encoding.h"
#include "shell/url/nfc.h"
#include "shell/url/punycode.h"
#include "shell/url/unicode_data.h"

namespace shell::url::detail {

namespace {

constexpr std::u32string_view ACE_PREFIX = U"xn--";

// A label of the processed domain: a stretch of the code points, and
// whether it was written as an ACE label and decoded.
struct Label {
  std::size_t begin;
  std::size_t size;
  bool decoded;
};

bool is_ascii(std::u32string_view text) {
  return std::all_of(text.begin(), text.end(), [](char32_t c) { return c < 0x80; });
}

// 1. Map: mapped code points are replaced, ignored ones removed; valid,
// deviation (nontransitional) and disallowed ones are kept, the last to
// fail the validity criteria later.
std::u32string map(std::u32string_view input) {
  std::u32string out;
  out.reserve(input.size());
  for (const char32_t c : input) {
    const IdnaMapping mapping = idna_mapping(c);
    if (mapping.status == IdnaStatus::Mapped) {
      out += mapping.replacement;
    } else if (mapping.status != IdnaStatus::Ignored) {
      out += c;
    }
  }
  return out;
}

// RFC 5892, Appendix A.1 and A.2: the ContextJ rules for U+200C ZERO WIDTH
// NON-JOINER and U+200D ZERO WIDTH JOINER.
bool joiners_allowed(std::u32string_view label) {
  for (std::size_t i = 0; i < label.size(); ++i) {
    if (label[i] != U'\u200C' && label[i] != U'\u200D') continue;
    // If Canonical_Combining_Class(Before(cp)) .eq. Virama Then True.
    if (i > 0 && char_properties(label[i - 1]).virama) continue;
    if (label[i] == U'\u200D') return false;
    // (Joining_Type:{L,D})(Joining_Type:T)*\u200C(Joining_Type:T)*(Joining_Type:{R,D}).
    // Each scan stops at the first code point that is not transparent, so
    // no stretch of the label is walked more than twice.
    std::size_t before = i;
    while (before > 0 && char_properties(label[before - 1]).transparent) --before;
    if (before == 0 || !char_properties(label[before - 1]).joins_left) return false;
    std::size_t after = i + 1;
    while (after < label.size() && char_properties(label[after]).transparent) ++after;
    if (after == label.size() || !char_properties(label[after]).joins_right) return false;
  }
  return true;
}

// RFC 5893, Section 2: the Bidi rule, for a label of a Bidi domain name.
bool bidi_allowed(std::u32string_view label) {
  const BidiClass first = char_properties(label.front()).bidi;
  // 1. The first character must be L, R or AL.
  if (first != BidiClass::L && first != BidiClass::R) return false;
  const bool rtl = first == BidiClass::R;
  bool has_en = false;
  bool has_an = false;
  BidiClass last = BidiClass::Other;  // the last class that is not NSM
  for (const char32_t c : label) {
    const BidiClass bidi = char_properties(c).bidi;
    switch (bidi) {
      case BidiClass::L:
        // 2. An RTL label holds no L.
        if (rtl) return false;
        break;
      case BidiClass::R:
        // 5. An LTR label holds no R or AL.
        if (!rtl) return false;
        break;
      case BidiClass::AN:
        // 5. An LTR label holds no AN.
        if (!rtl) return false;
        has_an = true;
        break;
      case BidiClass::EN:
        has_en = true;
        break;
      case BidiClass::NSM:
      case BidiClass::Neutral:
        break;
      case BidiClass::Other:
        // 2 and 5: B, S, WS and the embedding controls are in neither list.
        return false;
    }
    if (bidi != BidiClass::NSM) last = bidi;
  }
  if (rtl) {
    // 3. The end is R, AL, EN or AN, then NSMs; 4. not both EN and AN.
    const bool end_ok = last == BidiClass::R || last == BidiClass::EN || last == BidiClass::AN;
    return end_ok && !(has_en && has_an);
  }
  // 6. The end is L or EN, then NSMs.
  return last == BidiClass::L || last == BidiClass::EN;
}

// 4.1 Validity Criteria, for a non-empty label under nontransitional
// processing with the options above.
bool label_valid(std::u32string_view label, bool decoded, bool bidi_domain) {
  // 1. NFC. The whole domain was normalized, and a full stop neither
  // composes nor reorders, so only a decoded label can fail this.
  if (decoded && !is_nfc(label)) return false;
  // 4. With CheckHyphens off, the label must not begin with "xn--".
  if (label.starts_with(ACE_PREFIX)) return false;
  // 5. No U+002E FULL STOP.
  if (label.find(U'.') != std::u32string_view::npos) return false;
  // 6. The label must not begin with a combining mark.
  if (char_properties(label.front()).mark) return false;
  // 7. Every code point valid or deviation (UseSTD3ASCIIRules is off).
  for (const char32_t c : label) {
    const IdnaStatus status = idna_mapping(c).status;
    if (status != IdnaStatus::Valid && status != IdnaStatus::Deviation) return false;
  }
  // 8. CheckJoiners.
  if (!joiners_allowed(label)) return false;
  // 9. CheckBidi, for a Bidi domain name.
  return !bidi_domain || bidi_allowed(label);
}

}  // namespace

// 4 Processing, then 4.2 ToASCII.
std::optional<std::string> uts46_to_ascii(std::string_view domain) {
  // 1. Map; 2. Normalize.
  const auto normalized = to_nfc(map(to_code_points(domain)));
  if (!normalized) return std::nullopt;

  // 3. Break into labels; 4. Convert: an ACE label is replaced by its
  // decoding. The labels are gathered, with a full stop between them, in
  // one string.
  std::u32string text;
  text.reserve(normalized->size());
  std::vector<Label> labels;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = normalized->find(U'.', start);
    const std::u32string_view label =
        std::u32string_view(*normalized)
            .substr(start, dot == std::u32string::npos ? std::u32string::npos : dot - start);
    if (!labels.empty()) text += U'.';
    if (label.starts_with(ACE_PREFIX)) {
      // 4.1. Only ASCII may follow the prefix; 4.2. it must decode; 4.3. to
      // something that is neither empty nor all ASCII.
      if (!is_ascii(label)) return std::nullopt;
      std::string ascii(label.begin() + ACE_PREFIX.size(), label.end());
      const auto decoded = punycode_decode(ascii);
      if (!decoded || decoded->empty() || is_ascii(*decoded)) return std::nullopt;
      labels.push_back({text.size(), decoded->size(), true});
      text += *decoded;
    } else {
      labels.push_back({text.size(), label.size(), false});
      text += label;
    }
    if (dot == std::u32string::npos) break;
    start = dot + 1;
  }

  // A Bidi domain name holds a code point of class R, AL or AN anywhere,
  // decoded labels included.
  const bool bidi_domain = std::any_of(text.begin(), text.end(), [](char32_t c) {
    const BidiClass bidi = char_properties(c).bidi;
    return bidi == BidiClass::R || bidi == BidiClass::AN;
  });
  for (const Label& label : labels) {
    if (label.size == 0) continue;
    if (!label_valid(std::u32string_view(text).substr(label.begin, label.size), label.decoded, bidi_domain)) {
      return std::nullopt;
    }
  }

  // ToASCII 2: every label with non-ASCII code points becomes "xn--" and its
  // Punycode.
  std::string out;
  out.reserve(text.size() + labels.size() * 4);
  for (const Label& label : labels) {
    if (&label != &labels.front()) out += '.';
    const std::u32string_view code_points = std::u32string_view(text).substr(label.begin, label.size);
    if (is_ascii(code_points)) {
      for (const char32_t c : code_points) out += static_cast<char>(c);
      continue;
    }
    const auto encoded = punycode_encode(code_points);
    if (!encoded) return std::nullopt;
    out += "xn--";
    out += *encoded;
  }
  return out;
}

}  // namespace shell::url::detail
