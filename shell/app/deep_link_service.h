// The deep-link service. The desktop entry declares the program's scheme, so
// the system starts the program with an opened link as a command-line
// argument; nothing registers the scheme while the program runs.
//
// At start the arguments that are URLs of one of the service's schemes
// become the launch list. Later, a second launch's arguments arrive through
// hand_over: those that are such URLs become a DeepLinkEvent, delivered on
// the main thread to every subscriber first and then kept as the launch
// list, replacing the one before. So a batch that arrives before the program
// subscribes is found in the launch list, and one that arrives afterwards
// reaches the subscribers, never both.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/app/service.h"
#include "shell/url/url.h"

namespace shell {

class DeepLinkService final : public Service {
 public:
  std::string_view name() const override { return "deep-link"; }
  // Reads the schemes from the "deep-link" settings and the launch list from
  // the command line.
  Result<void> start(App& app) override;

  // Any thread. `args` is a command line, the program's path first. A
  // command line handed over before start (the single-instance service
  // starts first and may already hear of a launch) waits for start.
  void hand_over(const std::vector<std::string>& args);

  EventId subscribe(DeepLinkHandler handler);
  std::optional<std::vector<url::Url>> launch_links() const;

 private:
  // Called with mutex_ held.
  std::vector<url::Url> links_in(const std::vector<std::string>& args) const;
  void post_delivery(std::vector<url::Url> links);
  void deliver(std::vector<url::Url> links);

  mutable std::mutex mutex_;
  // Set by start and not changed afterwards.
  std::optional<ShellHandle> handle_;
  std::vector<std::string> schemes_;
  // Command lines handed over before start.
  std::vector<std::vector<std::string>> early_;
  EventId last_id_ = 0;
  std::vector<std::pair<EventId, DeepLinkHandler>> subscribers_;
  std::optional<std::vector<url::Url>> launch_links_;
};

std::unique_ptr<Service> deep_link_service();

// The schemes listed under "desktop" / "schemes" of the "deep-link"
// settings, in lower case; none when the settings are missing or malformed.
std::vector<std::string> deep_link_schemes(const quillory::AppContext& context);

}  // namespace shell
