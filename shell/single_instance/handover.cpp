/*
 * Builds and parses the hand-over message: the encoder sets aside room for the token argument
 * before adding arguments, and the decoder splits at the first NUL pair and then at single NULs,
 * taking a last argument that starts with the prefix as the token.
 */
#include "shell/single_instance/handover.h"

#include "shell/common/utf8.h"

namespace shell::single_instance {

std::string encode_handover(std::string_view cwd, const std::vector<std::string>& args,
                            std::string_view activation_token) {
  std::string message(is_valid_utf8(cwd) ? cwd : std::string_view{});
  message.append(2, '\0');
  // Room is kept for the token's argument: a separator, the prefix and the
  // token itself.
  std::string token_argument(ACTIVATION_TOKEN_PREFIX);
  // The token is kept only if the message so far, a separator, the prefix and the token all fit;
  // otherwise the bare prefix is sent.
  if (message.size() + 1 + token_argument.size() + activation_token.size() <= MAX_HANDOVER_BYTES) {
    token_argument += activation_token;
  }
  // With the 18-byte prefix and no token, room is 1048576 − 1 − 18 = 1048557 bytes for everything
  // before the token argument.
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
  // args is never empty here, because the loop adds one entry, even an empty one, before it can
  // stop.
  if (handover.args.back().starts_with(ACTIVATION_TOKEN_PREFIX)) {
    handover.activation_token = handover.args.back().substr(ACTIVATION_TOKEN_PREFIX.size());
    handover.args.pop_back();
  }
  return handover;
}

}  // namespace shell::single_instance
