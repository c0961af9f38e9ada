#include "shell/app/dialog_service.h"

namespace shell {
namespace {

// Placeholder until the service lands.
class DialogService final : public Service {
 public:
  std::string_view name() const override { return "dialog"; }
  Result<void> start(App& /*app*/) override { return success(); }
};

}  // namespace

std::unique_ptr<Service> dialog_service() { return std::make_unique<DialogService>(); }

void ShellHandle::present_message(MessageDialog /*dialog*/, std::function<void(bool)> on_answer) const {
  on_answer(false);
}

}  // namespace shell
