#include "shell/app/single_instance_service.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "config/app_context.h"
#include "shell/app/deep_link_service.h"
#include "shell/app/gtk_runtime.h"
#include "shell/single_instance/channel.h"
#include "shell/single_instance/instance.h"

namespace shell {
namespace {

namespace si = single_instance;

class SingleInstanceService final : public Service {
 public:
  explicit SingleInstanceService(SecondInstanceCallback callback) : callback_(std::move(callback)) {}

  std::string_view name() const override { return "single-instance"; }

  Result<void> start(App& app) override {
    // Every failure to use the channel leaves this process running as an
    // instance of its own: the program still works, only without hand-over.
    // There is no log sink, so the reason goes nowhere.
    const si::ChannelEnvironment env = si::ChannelEnvironment::current();
    Result<std::filesystem::path> path = si::channel_path(app.context().settings.identifier, env);
    if (path.is_error()) {
      return success();
    }
    const std::string message = si::encode_handover(working_directory(), app.args(), activation_token());
    ShellHandle handle = app.handle();
    si::StartDecision decision = si::connect_or_listen(
        path.value(), message, si::Listener::Options{env.uid},
        [this, handle](si::Handover handover) { on_handover(handle, std::move(handover)); });
    switch (decision.role) {
      case si::Role::HandedOver:
        // Nothing of this process is needed any more: no window, no state
        // to save, no clean-up that the running instance would miss.
        (void)std::fflush(nullptr);
        ::_exit(0);
      case si::Role::Listening:
        listener_ = std::move(decision.listener);
        break;
      case si::Role::OnItsOwn:
        break;
      case si::Role::TimedOut:
        // Another instance holds the channel but did not take this launch in
        // time. Opening a second window would be worse than saying so.
        (void)std::fprintf(stderr, "%s: the running instance did not answer in time (%s)\n",
                           app.context().package.name.c_str(), decision.problem->description.c_str());
        (void)std::fflush(nullptr);
        ::_exit(1);
    }
    return success();
  }

  void on_exit(App& /*app*/) override {
    if (listener_) {
      listener_->stop();
    }
  }

 private:
  static std::string working_directory() {
    std::error_code error;
    std::filesystem::path cwd = std::filesystem::current_path(error);
    return error ? std::string() : cwd.native();
  }

  // The token of the event that started this launch, with which the running
  // instance may take the focus where the desktop prevents focus stealing:
  // XDG_ACTIVATION_TOKEN on Wayland, DESKTOP_STARTUP_ID on X11.
  static std::string activation_token() {
    for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
      const char* value = std::getenv(name);
      if (value != nullptr && value[0] != '\0') {
        return value;
      }
    }
    return {};
  }

  // On the listener's thread.
  void on_handover(const ShellHandle& handle, si::Handover handover) {
    // Queued before the work of the deep links and the callback, so that
    // the window is presented with the token.
    if (!handover.activation_token.empty()) {
      if (auto* runtime = dynamic_cast<GtkRuntime*>(&handle.runtime())) {
        (void)runtime->post_to_main([runtime, token = std::move(handover.activation_token)]() mutable {
          runtime->set_activation_token(std::move(token));
        });
      }
    }
    if (auto* deep_links = handle.runtime().service<DeepLinkService>()) {
      deep_links->hand_over(handover.args);
    }
    callback_(handle, std::move(handover.args), std::move(handover.cwd));
  }

  SecondInstanceCallback callback_;
  std::unique_ptr<si::Listener> listener_;
};

}  // namespace

std::unique_ptr<Service> single_instance_service(SecondInstanceCallback on_second_instance) {
  return std::make_unique<SingleInstanceService>(std::move(on_second_instance));
}

}  // namespace shell
