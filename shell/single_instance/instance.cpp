#include "shell/single_instance/instance.h"

#include <string>

#include "shell/single_instance/channel.h"

namespace shell::single_instance {
namespace {

StartDecision on_its_own(Error problem) {
  StartDecision decision;
  decision.role = Role::OnItsOwn;
  decision.problem = std::move(problem);
  return decision;
}

// A wait that failed once the start's time was up has timed out; any other
// failure leaves the process on its own.
StartDecision failed(Error problem, Deadline deadline) {
  if (std::chrono::steady_clock::now() < deadline) {
    return on_its_own(std::move(problem));
  }
  StartDecision decision;
  decision.role = Role::TimedOut;
  decision.problem = std::move(problem);
  return decision;
}

}  // namespace

StartDecision connect_or_listen(const std::filesystem::path& socket_path, std::string_view message,
                                Listener::Options options, Listener::Callback on_handover,
                                std::chrono::milliseconds patience) {
  const Deadline deadline = std::chrono::steady_clock::now() + patience;
  // Held until the decision is made: a second start waits here until the
  // first one listens, and then hands over to it.
  Result<UniqueFd> lock = lock_file(socket_path.native() + ".lock", deadline);
  if (lock.is_error()) {
    return failed(lock.release_error(), deadline);
  }

  Result<std::optional<UniqueFd>> connection = connect_to(socket_path, deadline);
  if (connection.is_error()) {
    return failed(connection.release_error(), deadline);
  }
  if (connection.value()) {
    const UniqueFd& fd = *connection.value();
    // The message may carry a sign-in link: it goes to a process of the
    // same user or to no one.
    Result<uid_t> peer = peer_uid(fd.get());
    if (peer.is_error()) {
      return on_its_own(peer.release_error());
    }
    if (peer.value() != options.uid) {
      return on_its_own(
          Error{"the socket " + socket_path.native() + " is held by user " + std::to_string(peer.value())});
    }
    Result<void> sent = write_all(fd.get(), message, deadline);
    if (sent.is_error()) {
      return failed(sent.release_error(), deadline);
    }
    StartDecision decision;
    decision.role = Role::HandedOver;
    return decision;
  }

  Result<UniqueFd> listening = listen_at(socket_path);
  if (listening.is_error()) {
    return on_its_own(listening.release_error());
  }
  Result<std::unique_ptr<Listener>> listener =
      Listener::start(std::move(listening).value(), socket_path, options, std::move(on_handover));
  if (listener.is_error()) {
    return on_its_own(listener.release_error());
  }
  StartDecision decision;
  decision.role = Role::Listening;
  decision.listener = std::move(listener).value();
  return decision;
}

}  // namespace shell::single_instance
