/*
 * Runs as a service that reads and parses the "updater" entry of the plugin settings at start,
 * keeps the package version and records the start command. make_updater later finds that service
 * through the runtime and builds an updater from the kept settings, the version, the recorded
 * executable path and the extra CA file. It only succeeds after a successful start.
 */
#include "shell/app/updater_service.h"

#include <optional>
#include <string>
#include <utility>

#include "config/app_context.h"
#include "shell/app/restart.h"
#include "shell/common/ignored_error.h"

namespace shell {
namespace {

class UpdaterService final : public Service {
 public:
  explicit UpdaterService(std::string extra_ca_file) : extra_ca_file_(std::move(extra_ca_file)) {}

  std::string_view name() const override { return "updater"; }

  // A missing "updater" entry, or a parse failure passed up by TRY, fails the start and leaves
  // settings_ empty, so every later make fails.
  Result<void> start(App& app) override {
    const auto& plugins = app.context().settings.plugins;
    auto entry = plugins.find("updater");
    if (entry == plugins.end()) {
      return Error{"the updater has no settings"};
    }
    settings_ = TRY(updater::parse_settings(entry->second));
    current_version_ = app.context().package.version;
    // Resolved now, before an update can replace the bundle: afterwards the
    // running image names a deleted file. When it cannot be resolved the
    // program still starts, and each update check fails instead.
    ignore_error("recording the start command",
                 app.handle().runtime().process_exit().record_start_command(app.args()));
    return success();
  }

  // Checks the settings before the start command; the command's executable becomes the updater's
  // executable path.
  Result<updater::Updater> make(const std::optional<StartCommand>& command) const {
    if (!settings_) {
      return Error{"the updater service has not started"};
    }
    if (!command) {
      return Error{"the path of the running executable is unknown"};
    }
    return updater::make_updater(updater::UpdaterConfig{
        .settings = *settings_,
        .current_version = current_version_,
        .executable_path = command->executable,
        .extra_ca_file = extra_ca_file_,
    });
  }

 private:
  // Empty until start succeeds, so it also serves as the started flag that make checks.
  std::optional<updater::Settings> settings_;
  semver::Version current_version_;
  std::string extra_ca_file_;
};

}  // namespace

std::unique_ptr<Service> updater_service(std::string extra_ca_file) {
  return std::make_unique<UpdaterService>(std::move(extra_ca_file));
}

Result<updater::Updater> make_updater(const ShellHandle& handle) {
  // A null result here means no UpdaterService was registered with the runtime.
  const auto* service = handle.runtime().service<UpdaterService>();
  if (service == nullptr) {
    return Error{"no updater service is registered"};
  }
  return service->make(handle.runtime().process_exit().start_command());
}

}  // namespace shell
