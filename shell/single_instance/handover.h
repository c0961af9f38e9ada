// The message a second launch hands to the running instance: its working
// directory as UTF-8 text, two NUL bytes, then its command-line arguments
// (the program's path first) separated by single NUL bytes.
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

struct Handover {
  std::string cwd;
  std::vector<std::string> args;
};

// Encodes a hand-over. A working directory that is not valid UTF-8 is sent
// as the empty text. Arguments hold no NUL byte (they come from a command
// line). When the whole message would exceed MAX_HANDOVER_BYTES, the
// arguments that no longer fit are left out, so that the running instance
// still hears of the launch.
std::string encode_handover(std::string_view cwd, const std::vector<std::string>& args);

// Decodes a message read to its end. Nothing when it is larger than
// MAX_HANDOVER_BYTES, has no pair of NUL bytes, or its working directory is
// not valid UTF-8.
std::optional<Handover> decode_handover(std::string_view bytes);

bool is_valid_utf8(std::string_view text);

}  // namespace shell::single_instance
