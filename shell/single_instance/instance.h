// The decision every start makes: hand over to the running instance, or
// become it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "shell/common/result.h"
#include "shell/single_instance/listener.h"

namespace shell::single_instance {

enum class Role {
  // Another instance of the same user took the message; this process ends.
  HandedOver,
  // Nobody listened; this process listens now.
  Listening,
  // The channel could not be used; this process runs without it.
  OnItsOwn,
  // An instance (or another start) holds the channel but did not let this
  // start through in time: the lock stayed taken, the listener's queue stayed
  // full, or the message was not taken. This process must end; running on its
  // own would open a second window.
  TimedOut,
};

// How long a start may wait for the lock, the connection and the writing of
// its message, all together.
inline constexpr std::chrono::milliseconds START_PATIENCE{3000};

struct StartDecision {
  Role role = Role::OnItsOwn;
  // Set when the role is Listening.
  std::unique_ptr<Listener> listener;
  // Why the role is OnItsOwn or TimedOut.
  std::optional<Error> problem;
};

// Connects to the channel at `socket_path`. When an instance of the same
// user (`options.uid`) listens there, writes `message` to it. When nobody
// listens, replaces a stale socket file and listens, with `on_handover`
// called for each second launch. A listener of another user is handed
// nothing. Gives up with TimedOut once `patience` has passed.
StartDecision connect_or_listen(const std::filesystem::path& socket_path, std::string_view message,
                                Listener::Options options, Listener::Callback on_handover,
                                std::chrono::milliseconds patience = START_PATIENCE);

}  // namespace shell::single_instance
