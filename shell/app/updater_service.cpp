#include "shell/app/updater_service.h"

namespace shell {
namespace {

// Placeholder until the service lands.
class UpdaterService final : public Service {
 public:
  std::string_view name() const override { return "updater"; }
  Result<void> start(App& /*app*/) override { return success(); }
};

}  // namespace

std::unique_ptr<Service> updater_service() { return std::make_unique<UpdaterService>(); }

}  // namespace shell
