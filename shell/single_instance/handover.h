// The message a second launch hands to the running instance: its working
// directory as UTF-8 text, two NUL bytes, then its command-line arguments
// (the program's path first) separated by single NUL bytes, and last, as one
// more such argument, ACTIVATION_TOKEN_PREFIX followed by the launch's
// activation token (empty when it has none).
//
// The token travels as an argument so that a running instance of an earlier
// version, which knows nothing of it, still takes the message: to it the
// token is one more argument that is no link, and it is ignored.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell::single_instance {

// The largest message either side deals with. A command line on Linux is
// bounded by the kernel to a few MiB at most; a peer that sends more than
// this is not a second launch of this program, and the listener drops it
// unread rather than grow without limit.
inline constexpr std::size_t MAX_HANDOVER_BYTES = std::size_t{1} << 20;

// Begins the argument that carries the token. No command line starts an
// argument with a control character, and the URL parser skips it and then
// finds no scheme, so an earlier version never takes it for a link.
inline constexpr std::string_view ACTIVATION_TOKEN_PREFIX =
    "\x01"
    "activation-token=";

struct Handover {
  std::string cwd;
  std::vector<std::string> args;
  // The token of the launching event (XDG_ACTIVATION_TOKEN on Wayland,
  // DESKTOP_STARTUP_ID on X11), with which the running instance may take the
  // focus; empty when the launch had none or came from an earlier version.
  std::string activation_token;
};

// Encodes a hand-over. A working directory that is not valid UTF-8 is sent
// as the empty text. Arguments hold no NUL byte (they come from a command
// line). When the whole message would exceed MAX_HANDOVER_BYTES, the
// arguments that no longer fit are left out, so that the running instance
// still hears of the launch; the token is always sent, unless it alone is
// too long, when it is left empty.
std::string encode_handover(std::string_view cwd, const std::vector<std::string>& args,
                            std::string_view activation_token = {});

// Decodes a message read to its end. Nothing when it is larger than
// MAX_HANDOVER_BYTES, has no pair of NUL bytes, or its working directory is
// not valid UTF-8. A message of an earlier version, without the token
// argument, gives an empty token.
std::optional<Handover> decode_handover(std::string_view bytes);

}  // namespace shell::single_instance
