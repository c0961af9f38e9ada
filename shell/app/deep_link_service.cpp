#include "shell/app/deep_link_service.h"

namespace shell {
namespace {

// Placeholder until the service lands: no links.
class DeepLinkService final : public Service {
 public:
  std::string_view name() const override { return "deep-link"; }
  Result<void> start(App& /*app*/) override { return success(); }
};

}  // namespace

std::unique_ptr<Service> deep_link_service() { return std::make_unique<DeepLinkService>(); }

EventId ShellHandle::subscribe_deep_links(DeepLinkHandler /*handler*/) const { return 0; }

Result<std::optional<std::vector<url::Url>>> ShellHandle::launch_deep_links() const {
  return std::optional<std::vector<url::Url>>{};
}

}  // namespace shell
