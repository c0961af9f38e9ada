// A service registered with the application builder.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app/shell_handle.h"
#include "shell/common/result.h"

namespace quillory {
struct AppContext;
}

namespace shell {

// The running application as the services see it while they start and run.
class App {
 public:
  virtual ~App() = default;

  virtual ShellHandle handle() = 0;
  virtual const quillory::AppContext& context() = 0;
  // The command line, the program's path first.
  virtual const std::vector<std::string>& args() = 0;
};

class Service {
 public:
  virtual ~Service() = default;

  // The service's name, as in the settings and the permission tables
  // ("deep-link", "opener", "window-state", "updater", "dialog",
  // "single-instance").
  virtual std::string_view name() const = 0;
  // Called in registration order while the builder runs, before the window
  // system is opened. The first error ends the start.
  virtual Result<void> start(App& app) = 0;
  // Called on the main thread once the window system is open, before the
  // event loop runs.
  virtual void on_ready(App& /*app*/) {}
  // Called on the main thread when the event loop has ended normally.
  virtual void on_exit(App& /*app*/) {}
};

}  // namespace shell
