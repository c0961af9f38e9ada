// The basic URL parser of the WHATWG URL Standard, without the state
// override that only the URL setters use.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "shell/common/ascii.h"
#include "shell/url/encoding.h"
#include "shell/url/host.h"
#include "shell/url/parts.h"
#include "shell/url/url.h"

namespace shell::url {

namespace {

using detail::append_encoded;
using detail::EncodeSet;

// One value per state of the basic URL parser. Each case in run() handles the code point at
// pointer_. A case that does `--pointer_` makes the next state see the same code point again,
// because the loop increments pointer_ after every case.
enum class State {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

// at() returns this past either end of the input. Real bytes are read as unsigned and lie in
// 0..255, so this value can never match one.
constexpr int END = -1;

bool is_scheme_code_point(int c) {
  return is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.';
}

// The special schemes and their default ports (0 for "file", which has none).
struct Special {
  std::string_view scheme;
  int port;
};
constexpr Special SPECIAL_SCHEMES[] = {{"http", 80}, {"https", 443}, {"ws", 80},
                                       {"wss", 443}, {"ftp", 21},    {"file", -1}};

// Linear scan of the six entries. nullptr means the scheme is not special. Callers pass the
// already lower-cased scheme, because the comparison is exact.
const Special* find_special(std::string_view scheme) {
  for (const auto& special : SPECIAL_SCHEMES) {
    if (special.scheme == scheme) return &special;
  }
  return nullptr;
}

// The second character may be ":" or "|". For example, "C|" and "c:" match, while "C:/" and "1:"
// do not.
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}

// A string starts with a Windows drive letter when its first two code points
// are one and the third, if any, is "/", "\", "?" or "#".
bool starts_with_windows_drive_letter(std::string_view s) {
  // Examples: "C:" and "C:/x" and "C|?q" pass; "C:x" fails, because its third byte is not a
  // terminator.
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// `lower` must already be lower case, since only `a` is folded. Strings of different lengths never
// match.
bool equals_ignoring_case(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (to_ascii_lower(a[i]) != lower[i]) return false;
  }
  return true;
}

bool is_single_dot_segment(std::string_view s) {
  // A segment of "." or "%2e" in any case, such as "%2E", counts as ".".
  return s == "." || equals_ignoring_case(s, "%2e");
}

bool is_double_dot_segment(std::string_view s) {
  // Any of the four spellings counts as "..", for example ".%2E" or "%2e%2E".
  return s == ".." || equals_ignoring_case(s, ".%2e") || equals_ignoring_case(s, "%2e.") ||
         equals_ignoring_case(s, "%2e%2e");
}

// Removes the tab and newline code points and the leading and trailing C0
// control or space, and makes the bytes valid UTF-8. `storage` holds the
// result when it differs from the input.
std::string_view clean_input(std::string_view input, std::string& storage) {
  // Trim from both ends every byte at or below 0x20 (C0 controls and space). Bytes above 0x7F are
  // never trimmed. For example, "\x01 a b\n" becomes "a b".
  std::size_t begin = 0;
  std::size_t end = input.size();
  while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
  input = input.substr(begin, end - begin);
  // One table lookup per byte: bit 0 for bytes above 0x7F, bit 1 for tab
  // and newline.
  static constexpr auto FLAGS = [] {
    std::array<std::uint8_t, 256> flags{};
    // The seen flags are ORed over every byte. A result of 0 means pure ASCII with no tab or
    // newline, so the input view is returned untouched without any copy.
    for (unsigned c = 0x80; c < 256; ++c) flags[c] = 1;
    flags['\t'] = flags['\n'] = flags['\r'] = 2;
    return flags;
  }();
  unsigned seen = 0;
  for (char c : input) seen |= FLAGS[static_cast<unsigned char>(c)];
  const bool ascii = (seen & 1) == 0;
  const bool has_tab_or_newline = (seen & 2) != 0;
  // The UTF-8 check is skipped when every byte is ASCII, since ASCII is always valid.
  const bool valid = ascii || is_valid_utf8(input);
  if (valid && !has_tab_or_newline) return input;
  if (!valid) {
    storage = repair_utf8(input);
  } else {
    storage.assign(input);
  }
  // Tabs and newlines are dropped only after trimming and repair. For example, "a\tb" becomes
  // "ab", so the parser never sees these bytes.
  if (has_tab_or_newline) std::erase_if(storage, [](char c) { return c == '\t' || c == '\n' || c == '\r'; });
  return storage;
}

}  // namespace

// Drives one parse over the cleaned input and fills url_ step by step. run() is the only entry
// point, and its result is built from url_, so each Parser is meant for a single call.
class Parser {
 public:
  Parser(std::string_view input, const Url* base) : input_(input), base_(base) {}

  std::optional<Url> run();

 private:
  // Bounds-checked read: indexes -1 and size() both give END. The states rely on this when they
  // peek at pointer_ + 1 or rewind to -1.
  int at(std::ptrdiff_t i) const {
    return i >= 0 && i < size() ? static_cast<unsigned char>(input_[static_cast<std::size_t>(i)]) : END;
  }
  std::ptrdiff_t size() const { return static_cast<std::ptrdiff_t>(input_.size()); }
  // The input after the current code point.
  std::string_view remaining() const {
    const auto next = static_cast<std::size_t>(pointer_ + 1);
    return next < input_.size() ? input_.substr(next) : std::string_view();
  }
  // The input from the current code point on, including it. It is empty once pointer_ has reached
  // the end.
  std::string_view rest() const {
    const auto here = static_cast<std::size_t>(pointer_);
    return here < input_.size() ? input_.substr(here) : std::string_view();
  }
  bool special() const { return special_ != nullptr; }
  // Every scheme change goes through here, so special_ always matches url_.scheme and special()
  // stays correct.
  void set_scheme(std::string scheme) {
    url_.scheme = std::move(scheme);
    special_ = find_special(url_.scheme);
  }
  // Used by the relative states when the input has no authority of its own. The host and port come
  // from the base unchanged.
  void copy_base_authority() {
    url_.username = base_->username_;
    url_.password = base_->password_;
    url_.host = base_->host_;
    url_.port = base_->port_;
  }
  void shorten_path();
  // Where the authority that starts at `from` ends: at "/", "?", "#", a
  // "\\" in a special URL, or the end of the input.
  std::ptrdiff_t find_authority_end(std::ptrdiff_t from) const {
    for (; from < size(); ++from) {
      const char c = input_[static_cast<std::size_t>(from)];
      if (c == '/' || c == '?' || c == '#' || (c == '\\' && special())) break;
    }
    return from;
  }
  void finish_segment(int c);

  std::string_view input_;
  const Url* base_;
  // The path is kept as one string with a "/" before each segment, not as a list. shorten_path and
  // finish_segment therefore edit it by resizing.
  Url::Parts url_;
  const Special* special_ = nullptr;
  // Index of the code point being handled. It may briefly be -1, after the scheme state rewinds.
  std::ptrdiff_t pointer_ = 0;
  // Where the path segment being read starts in url_.path, when one is.
  std::size_t segment_start_ = 0;
  // True while the tail of url_.path after segment_start_ is a segment still being read.
  bool in_segment_ = false;
};

// shorten a URL's path
void Parser::shorten_path() {
  // A file path that is only a normalized drive letter, such as "/C:", is never shortened.
  std::string& path = url_.path;
  if (url_.scheme == "file" && path.size() == 3 &&
      is_normalized_windows_drive_letter(std::string_view(path).substr(1))) {
    return;
  }
  // Drops the last segment together with its "/". For example, "/a/b" becomes "/a" and "/a"
  // becomes "". An empty path stays empty.
  const std::size_t slash = path.rfind('/');
  if (slash != std::string::npos) path.resize(slash);
}

// Ends the segment being read in the path state at `c`, as the Standard's
// path state does with its buffer, which here is the tail of url_.path.
void Parser::finish_segment(int c) {
  std::string& path = url_.path;
  // The segment text is the part of the path after the "/" that opened it.
  const std::string_view segment = std::string_view(path).substr(segment_start_);
  const bool slash = c == '/' || (special() && c == '\\');
  // Example: the path "/a/b/.." ends at END. Resizing to segment_start_ - 1 gives "/a/b",
  // shortening gives "/a", and the added "/" gives "/a/", the trailing empty segment. When a slash
  // follows, the next segment supplies its own "/" instead.
  if (is_double_dot_segment(segment)) {
    path.resize(segment_start_ - 1);
    shorten_path();
    if (!slash) path += '/';
  } else if (is_single_dot_segment(segment)) {
    path.resize(segment_start_ - 1);
    if (!slash) path += '/';
  } else if (url_.scheme == "file" && segment_start_ == 1 && is_windows_drive_letter(segment)) {
    path[segment_start_ + 1] = ':';
  }
  in_segment_ = false;
}

std::optional<Url> Parser::run() {
  State state = State::SchemeStart;
  std::string buffer;
  // The port state's buffer, as a number: it fails as soon as it exceeds
  // 65535, so it never overflows.
  std::uint32_t port = 0;
  bool port_seen = false;

  // Runs until the state for END has been handled. After a case, the loop stops if pointer_ has
  // reached size(); otherwise it moves one code point forward.
  for (;;) {
    const int c = at(pointer_);
    switch (state) {
      case State::SchemeStart:
        if (is_ascii_alpha(c)) {
          // The scheme state appends the run of scheme code points one by
          // one; taking the run at once is the same.
          std::ptrdiff_t end = pointer_ + 1;
          while (is_scheme_code_point(at(end))) ++end;
          buffer.assign(
              input_.substr(static_cast<std::size_t>(pointer_), static_cast<std::size_t>(end - pointer_)));
          for (char& letter : buffer) letter = to_ascii_lower(letter);
          // Leave pointer_ on the last code point of the run, so that the increment lands on the
          // code point after it. The Scheme state then sees that code point.
          pointer_ = end - 1;
          state = State::Scheme;
        } else {
          state = State::NoScheme;
          // With no leading letter, the NoScheme state reprocesses the same first code point.
          --pointer_;
        }
        break;

      case State::Scheme:
        if (is_scheme_code_point(c)) {
          buffer += to_ascii_lower(static_cast<char>(c));
        } else if (c == ':') {
          set_scheme(std::move(buffer));
          buffer.clear();
          // A "file" scheme goes to the File state whatever the base is. Other special schemes try
          // a relative reference only when the base has the same scheme.
          if (url_.scheme == "file") {
            state = State::File;
          } else if (special() && base_ != nullptr && base_->scheme_ == url_.scheme) {
            state = State::SpecialRelativeOrAuthority;
          } else if (special()) {
            state = State::SpecialAuthoritySlashes;
          } else if (at(pointer_ + 1) == '/') {
            state = State::PathOrAuthority;
            ++pointer_;
          } else {
            url_.opaque_path = true;
            state = State::OpaquePath;
          }
        } else {
          buffer.clear();
          state = State::NoScheme;
          // Not a scheme after all: restart from the first code point, since the increment makes
          // -1 into 0.
          pointer_ = -1;
        }
        break;

      case State::NoScheme:
        // A relative reference needs a base. Against a base with an opaque path, only a bare
        // fragment like "#x" can be resolved.
        if (base_ == nullptr || (base_->opaque_path_ && c != '#')) return std::nullopt;
        if (base_->opaque_path_ && c == '#') {
          set_scheme(base_->scheme_);
          url_.path = base_->path_;
          url_.opaque_path = true;
          url_.query = base_->query_;
          url_.fragment.emplace();
          state = State::Fragment;
        } else if (base_->scheme_ != "file") {
          state = State::Relative;
          --pointer_;
        } else {
          state = State::File;
          --pointer_;
        }
        break;

      case State::SpecialRelativeOrAuthority:
        // Both slashes are consumed here: one by the ++ and the other by the loop's increment.
        if (c == '/' && at(pointer_ + 1) == '/') {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++pointer_;
        } else {
          state = State::Relative;
          --pointer_;
        }
        break;

      case State::PathOrAuthority:
        if (c == '/') {
          state = State::Authority;
        } else {
          state = State::Path;
          --pointer_;
        }
        break;

      case State::Relative:
        set_scheme(base_->scheme_);
        // The scheme always comes from the base here. A "/" (or "\" for special schemes) means the
        // input brings its own authority or an absolute path.
        if (c == '/' || (special() && c == '\\')) {
          state = State::RelativeSlash;
        } else {
          copy_base_authority();
          url_.path = base_->path_;
          url_.query = base_->query_;
          // The path and query copied above remain unless replaced. "?" starts a new empty query,
          // "#" keeps the base query, and END yields the base without its fragment.
          if (c == '?') {
            url_.query.emplace();
            state = State::Query;
          } else if (c == '#') {
            url_.fragment.emplace();
            state = State::Fragment;
          } else if (c != END) {
            url_.query.reset();
            shorten_path();
            state = State::Path;
            --pointer_;
          }
        }
        break;

      case State::RelativeSlash:
        // For special schemes, "\" counts as "/". So "//host" or "\\host" reads a new authority,
        // while "/x" keeps the base authority and starts a fresh path.
        if (special() && (c == '/' || c == '\\')) {
          state = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::Authority;
        } else {
          copy_base_authority();
          state = State::Path;
          --pointer_;
        }
        break;

      case State::SpecialAuthoritySlashes:
        state = State::SpecialAuthorityIgnoreSlashes;
        if (c == '/' && at(pointer_ + 1) == '/') {
          ++pointer_;
        } else {
          --pointer_;
        }
        break;

      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::Authority;
          --pointer_;
        }
        break;

      case State::Authority: {
        // The authority state collects code points up to the end of the
        // authority, turning everything before each "@" into credentials.
        // Only the last "@" ends them: an earlier one becomes "%40", as the
        // userinfo percent-encode set makes it, and the first ":" anywhere
        // before the last "@" starts the password.
        const std::ptrdiff_t end = find_authority_end(pointer_);
        const std::string_view authority =
            input_.substr(static_cast<std::size_t>(pointer_), static_cast<std::size_t>(end - pointer_));
        // Example: in "a@b@host", the last "@" ends the credentials, and the userinfo "a@b" gives
        // the username "a%40b".
        const std::size_t at_sign = authority.rfind('@');
        if (at_sign != std::string_view::npos) {
          const std::string_view userinfo = authority.substr(0, at_sign);
          // Only the first ":" splits the userinfo: "u:p:q" gives the username "u" and the
          // password "p:q" as encoded by the Userinfo set.
          const std::size_t colon = userinfo.find(':');
          append_encoded(userinfo.substr(0, colon), EncodeSet::Userinfo, url_.username);
          if (colon != std::string_view::npos) {
            append_encoded(userinfo.substr(colon + 1), EncodeSet::Userinfo, url_.password);
          }
          // Credentials and no host.
          if (at_sign + 1 == authority.size()) return std::nullopt;
          // Skip past the "@". The rewind below and the loop's increment then leave pointer_ on
          // the host's first code point.
          pointer_ += static_cast<std::ptrdiff_t>(at_sign) + 1;
        }
        state = State::Host;
        // Without "@", Host starts at the same code point.
        --pointer_;
        break;
      }

      case State::Host: {
        // Up to a ":" outside brackets, which starts the port, or the end of
        // the authority.
        std::ptrdiff_t end = pointer_;
        bool inside_brackets = false;
        for (; end < size(); ++end) {
          const char next = input_[static_cast<std::size_t>(end)];
          // A ":" inside brackets belongs to an IPv6 address. For example, in "[::1]:8080" the
          // host is "[::1]" and the port follows.
          if (next == ':' && !inside_brackets) break;
          if (next == '/' || next == '?' || next == '#' || (next == '\\' && special())) break;
          if (next == '[') inside_brackets = true;
          if (next == ']') inside_brackets = false;
        }
        const std::string_view text =
            input_.substr(static_cast<std::size_t>(pointer_), static_cast<std::size_t>(end - pointer_));
        const bool port_follows = at(end) == ':';
        if (text.empty() && (port_follows || special())) return std::nullopt;
        if (text.empty()) {
          url_.host.emplace();
        } else {
          auto host =
              detail::parse_host(text, special() ? detail::HostKind::Special : detail::HostKind::Opaque);
          if (!host) return std::nullopt;
          url_.host = std::move(host);
        }
        if (port_follows) {
          // pointer_ rests on the ":", so the increment brings the Port state to the first digit.
          pointer_ = end;
          state = State::Port;
        } else {
          // The increment lands on the terminator, which PathStart then inspects.
          pointer_ = end - 1;
          state = State::PathStart;
        }
        break;
      }

      // Digits build the number. A terminator commits it, and any other code point fails, as in
      // "h:8a".
      case State::Port:
        if (is_ascii_digit(c)) {
          port_seen = true;
          port = port * 10 + static_cast<std::uint32_t>(c - '0');
          if (port > 65535) return std::nullopt;
        } else if (c == END || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          if (port_seen) {
            if (special() && static_cast<int>(port) == special_->port) {
              url_.port.reset();
            } else {
              url_.port = static_cast<std::uint16_t>(port);
            }
          }
          state = State::PathStart;
          --pointer_;
        } else {
          return std::nullopt;
        }
        break;

      case State::File:
        set_scheme("file");
        // A file URL always has a host, empty unless something below sets it.
        url_.host.emplace();
        if (c == '/' || c == '\\') {
          state = State::FileSlash;
        } else if (base_ != nullptr && base_->scheme_ == "file") {
          url_.host = base_->host_;
          url_.path = base_->path_;
          url_.query = base_->query_;
          if (c == '?') {
            url_.query.emplace();
            state = State::Query;
          } else if (c == '#') {
            url_.fragment.emplace();
            state = State::Fragment;
          } else if (c != END) {
            url_.query.reset();
            if (!starts_with_windows_drive_letter(rest())) {
              shorten_path();
            } else {
              url_.path.clear();
            }
            state = State::Path;
            --pointer_;
          }
        } else {
          state = State::Path;
          --pointer_;
        }
        break;

      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state = State::FileHost;
        } else {
          if (base_ != nullptr && base_->scheme_ == "file") {
            url_.host = base_->host_;
            if (!starts_with_windows_drive_letter(rest())) {
              const std::string_view base_path = base_->path_;
              // Inherit the base's drive: base path "/C:/a" with input "/x" puts "/C:" in the
              // path, and the Path state then makes it "/C:/x".
              if (base_path.size() >= 3 && is_normalized_windows_drive_letter(base_path.substr(1, 2)) &&
                  (base_path.size() == 3 || base_path[3] == '/')) {
                url_.path.append(base_path.substr(0, 3));
              }
            }
          }
          state = State::Path;
          --pointer_;
        }
        break;

      case State::FileHost:
        if (c == END || c == '/' || c == '\\' || c == '?' || c == '#') {
          --pointer_;
          // Rewind so that the next state sees the terminator.
          if (is_windows_drive_letter(buffer)) {
            // The buffer is kept: it becomes the path's first segment.
            state = State::Path;
          } else if (buffer.empty()) {
            url_.host.emplace();
            state = State::PathStart;
          } else {
            auto host = detail::parse_host(buffer, detail::HostKind::Special);
            if (!host) return std::nullopt;
            // After parsing, the host "localhost" becomes the empty host.
            if (*host == "localhost") host->clear();
            url_.host = std::move(host);
            buffer.clear();
            state = State::PathStart;
          }
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::PathStart:
        // Special URLs always have a path: one leading "/" or "\" is consumed, and anything else
        // is reprocessed as the path's first code point.
        if (special()) {
          state = State::Path;
          if (c != '/' && c != '\\') --pointer_;
        } else if (c == '?') {
          url_.query.emplace();
          state = State::Query;
        } else if (c == '#') {
          url_.fragment.emplace();
          state = State::Fragment;
        } else if (c != END) {
          state = State::Path;
          if (c != '/') --pointer_;
        }
        break;

      case State::Path:
        // A new segment starts with "/". The buffer is non-empty only when FileHost left a drive
        // letter such as "C:" to be the first segment.
        if (!in_segment_) {
          // One allocation for the whole path in the common case.
          if (url_.path.empty()) url_.path.reserve(input_.size() - static_cast<std::size_t>(pointer_) + 8);
          url_.path += '/';
          segment_start_ = url_.path.size();
          in_segment_ = true;
          url_.path += buffer;
          buffer.clear();
        }
        // Terminators close the segment. After a "/", the next code point opens a new one.
        if (c == END || c == '/' || (special() && c == '\\') || c == '?' || c == '#') {
          finish_segment(c);
          if (c == '?') {
            url_.query.emplace();
            state = State::Query;
          } else if (c == '#') {
            url_.fragment.emplace();
            state = State::Fragment;
          }
        } else {
          // Copy the run of ordinary bytes at once.
          std::ptrdiff_t end = pointer_ + 1;
          while (end < size()) {
            const char next = input_[static_cast<std::size_t>(end)];
            if (next == '/' || next == '?' || next == '#' || (next == '\\' && special())) break;
            ++end;
          }
          append_encoded(
              input_.substr(static_cast<std::size_t>(pointer_), static_cast<std::size_t>(end - pointer_)),
              EncodeSet::Path, url_.path);
          // pointer_ is left on the run's last byte, so the increment lands on the terminator that
          // stopped the run.
          pointer_ = end - 1;
        }
        break;

      case State::OpaquePath:
        if (c == '?') {
          url_.query.emplace();
          state = State::Query;
        } else if (c == '#') {
          url_.fragment.emplace();
          state = State::Fragment;
        } else if (c == ' ') {
          // A space right before the query or fragment is encoded so that it
          // cannot end up at the end of the href.
          const int next = at(pointer_ + 1);
          // Example: "data:a ?q" gives the path "data:a%20"-style "a%20", while "a b" keeps its
          // space.
          url_.path += (next == '?' || next == '#') ? "%20" : " ";
        } else if (c != END) {
          const auto byte = static_cast<unsigned char>(c);
          // Only C0 controls are escaped in an opaque path; every other byte is copied as is.
          if (detail::in_set(byte, EncodeSet::C0Control)) {
            append_percent_encoded_byte(byte, url_.path);
          } else {
            url_.path += static_cast<char>(c);
          }
        }
        break;

      case State::Query:
        if (c == '#' || c == END) {
          if (c == '#') {
            url_.fragment.emplace();
            state = State::Fragment;
          }
        } else {
          // The whole run up to "#" or the end is encoded at once, and pointer_ then rests just
          // before the "#".
          std::ptrdiff_t end = pointer_ + 1;
          while (end < size() && input_[static_cast<std::size_t>(end)] != '#') ++end;
          // Reserve the run's length plus slack for the escapes, but only for the first run.
          if (url_.query->empty()) url_.query->reserve(static_cast<std::size_t>(end - pointer_) + 8);
          append_encoded(
              input_.substr(static_cast<std::size_t>(pointer_), static_cast<std::size_t>(end - pointer_)),
              special() ? EncodeSet::SpecialQuery : EncodeSet::Query, *url_.query);
          pointer_ = end - 1;
        }
        break;

      case State::Fragment:
        if (c != END) {
          // Everything left belongs to the fragment. Setting pointer_ to the last byte makes the
          // next iteration see END.
          append_encoded(input_.substr(static_cast<std::size_t>(pointer_)), EncodeSet::Fragment,
                         *url_.fragment);
          pointer_ = size() - 1;
        }
        break;
    }
    // pointer_ equals size() only after END has been handled, which ends the loop.
    if (pointer_ >= size()) break;
    ++pointer_;
  }
  return std::optional<Url>(std::in_place, std::move(url_));
}

std::optional<Url> parse(std::string_view input, const Url* base) {
  std::string storage;
  // `storage` lives until parse returns, which must outlast the run, because `cleaned` may point
  // into it.
  const std::string_view cleaned = clean_input(input, storage);
  return Parser(cleaned, base).run();
}

}  // namespace shell::url
