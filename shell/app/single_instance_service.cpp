#include "shell/app/single_instance_service.h"

namespace shell {
namespace {

// Placeholder until the service lands: every launch runs on its own.
class SingleInstanceService final : public Service {
 public:
  explicit SingleInstanceService(SecondInstanceCallback callback) : callback_(std::move(callback)) {}
  std::string_view name() const override { return "single-instance"; }
  Result<void> start(App& /*app*/) override { return success(); }

 private:
  SecondInstanceCallback callback_;
};

}  // namespace

std::unique_ptr<Service> single_instance_service(SecondInstanceCallback on_second_instance) {
  return std::make_unique<SingleInstanceService>(std::move(on_second_instance));
}

}  // namespace shell
