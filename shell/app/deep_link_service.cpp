#include "shell/app/deep_link_service.h"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "config/app_context.h"
#include "shell/common/ascii.h"

namespace shell {

std::vector<std::string> deep_link_schemes(const quillory::AppContext& context) {
  std::vector<std::string> schemes;
  const auto settings = context.settings.plugins.find("deep-link");
  if (settings == context.settings.plugins.end() || !settings->second.is_object()) {
    return schemes;
  }
  const auto desktop = settings->second.find("desktop");
  if (desktop == settings->second.end() || !desktop->is_object()) {
    return schemes;
  }
  const auto listed = desktop->find("schemes");
  if (listed == desktop->end() || !listed->is_array()) {
    return schemes;
  }
  for (const auto& scheme : *listed) {
    if (scheme.is_string()) {
      // The URL parser lower-cases schemes, so the comparison is made in
      // lower case on both sides.
      schemes.push_back(to_ascii_lower(scheme.get<std::string>()));
    }
  }
  return schemes;
}

Result<void> DeepLinkService::start(App& app) {
  std::lock_guard lock(mutex_);
  handle_ = app.handle();
  schemes_ = deep_link_schemes(app.context());
  std::vector<url::Url> links = links_in(app.args());
  if (!links.empty()) {
    launch_links_ = std::move(links);
  }
  // Launches that came while this service was not yet started came after
  // this process's own: they go the way of every later launch.
  for (const auto& args : std::exchange(early_, {})) {
    post_delivery(links_in(args));
  }
  return success();
}

std::vector<url::Url> DeepLinkService::links_in(const std::vector<std::string>& args) const {
  std::vector<url::Url> links;
  // The first argument is the program's path.
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::optional<url::Url> parsed = url::parse(args[i]);
    if (parsed && std::find(schemes_.begin(), schemes_.end(), parsed->scheme()) != schemes_.end()) {
      links.push_back(std::move(*parsed));
    }
  }
  return links;
}

void DeepLinkService::hand_over(const std::vector<std::string>& args) {
  std::lock_guard lock(mutex_);
  if (!handle_) {
    early_.push_back(args);
    return;
  }
  post_delivery(links_in(args));
}

void DeepLinkService::post_delivery(std::vector<url::Url> links) {
  if (links.empty()) {
    return;
  }
  // If the loop has ended, the links have nowhere to go: dropped.
  (void)handle_->runtime().post_to_main(
      [this, links = std::move(links)]() mutable { deliver(std::move(links)); });
}

void DeepLinkService::deliver(std::vector<url::Url> links) {
  nlohmann::json texts = nlohmann::json::array();
  for (const auto& link : links) {
    texts.push_back(link.href());
  }
  const DeepLinkEvent event{texts.dump()};

  // The subscribers run without the lock, so that one of them may subscribe
  // or read the launch list.
  std::vector<DeepLinkHandler> handlers;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, handler] : subscribers_) {
      handlers.push_back(handler);
    }
  }
  for (const auto& handler : handlers) {
    handler(event);
  }
  std::lock_guard lock(mutex_);
  launch_links_ = std::move(links);
}

EventId DeepLinkService::subscribe(DeepLinkHandler handler) {
  std::lock_guard lock(mutex_);
  subscribers_.emplace_back(++last_id_, std::move(handler));
  return last_id_;
}

std::optional<std::vector<url::Url>> DeepLinkService::launch_links() const {
  std::lock_guard lock(mutex_);
  return launch_links_;
}

std::unique_ptr<Service> deep_link_service() {
  return std::make_unique<DeepLinkService>();
}

}  // namespace shell
