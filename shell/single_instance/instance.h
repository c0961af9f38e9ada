// The decision every start makes: hand over to the running instance, or
// become it.
#pragma once

#include <sys/types.h>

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
};

struct StartDecision {
  Role role = Role::OnItsOwn;
  // Set when the role is Listening.
  std::unique_ptr<Listener> listener;
  // Why the role is OnItsOwn.
  std::optional<Error> problem;
};

// Connects to the channel at `socket_path`. When an instance of the same
// user (`options.uid`) listens there, writes `message` to it. When nobody
// listens, replaces a stale socket file and listens, with `on_handover`
// called for each second launch. A listener of another user is handed
// nothing.
StartDecision connect_or_listen(const std::filesystem::path& socket_path, std::string_view message,
                                Listener::Options options, Listener::Callback on_handover);

}  // namespace shell::single_instance
