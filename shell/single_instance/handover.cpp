#include "shell/single_instance/handover.h"

namespace shell::single_instance {

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t code_point = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      code_point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      code_point = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      code_point = lead & 0x07;
    } else {
      return false;
    }
    if (text.size() - i < length) {
      return false;
    }
    for (std::size_t k = 1; k < length; ++k) {
      const auto continuation = static_cast<unsigned char>(text[i + k]);
      if ((continuation & 0xC0) != 0x80) {
        return false;
      }
      code_point = (code_point << 6) | (continuation & 0x3F);
    }
    // Overlong forms, UTF-16 surrogates and values past U+10FFFF are not
    // UTF-8 (RFC 3629, section 3).
    const bool overlong = (length == 3 && code_point < 0x800) || (length == 4 && code_point < 0x10000);
    const bool surrogate = code_point >= 0xD800 && code_point <= 0xDFFF;
    if (overlong || surrogate || code_point > 0x10FFFF) {
      return false;
    }
    i += length;
  }
  return true;
}

std::string encode_handover(std::string_view cwd, const std::vector<std::string>& args,
                            std::string_view activation_token) {
  std::string message(is_valid_utf8(cwd) ? cwd : std::string_view{});
  message.append(2, '\0');
  // Room is kept for the token's argument: a separator, the prefix and the
  // token itself.
  std::string token_argument(ACTIVATION_TOKEN_PREFIX);
  if (message.size() + 1 + token_argument.size() + activation_token.size() <= MAX_HANDOVER_BYTES) {
    token_argument += activation_token;
  }
  const std::size_t room = MAX_HANDOVER_BYTES - 1 - token_argument.size();
  bool first = true;
  for (const auto& arg : args) {
    const std::size_t added = arg.size() + (first ? 0 : 1);
    if (message.size() + added > room) {
      break;
    }
    if (!first) {
      message.push_back('\0');
    }
    message += arg;
    first = false;
  }
  if (!first) {
    message.push_back('\0');
  }
  message += token_argument;
  return message;
}

std::optional<Handover> decode_handover(std::string_view bytes) {
  if (bytes.size() > MAX_HANDOVER_BYTES) {
    return std::nullopt;
  }
  const std::size_t separator = bytes.find(std::string_view("\0\0", 2));
  if (separator == std::string_view::npos) {
    return std::nullopt;
  }
  Handover handover;
  handover.cwd = std::string(bytes.substr(0, separator));
  if (!is_valid_utf8(handover.cwd)) {
    return std::nullopt;
  }
  std::string_view rest = bytes.substr(separator + 2);
  while (true) {
    const std::size_t end = rest.find('\0');
    handover.args.emplace_back(rest.substr(0, end));
    if (end == std::string_view::npos) {
      break;
    }
    rest.remove_prefix(end + 1);
  }
  if (handover.args.back().starts_with(ACTIVATION_TOKEN_PREFIX)) {
    handover.activation_token = handover.args.back().substr(ACTIVATION_TOKEN_PREFIX.size());
    handover.args.pop_back();
  }
  return handover;
}

}  // namespace shell::single_instance
