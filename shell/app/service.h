// A service registered with the application builder.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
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
  // The type by which the rest of the shell finds the service
  // (Runtime::service<T>): its own type, unless it implements an interface
  // that other implementations may stand in for.
  virtual std::type_index registry_type() const { return typeid(*this); }
  // Called in registration order while the builder runs, before the window
  // system is opened. The first error ends the start.
  virtual Result<void> start(App& app) = 0;
  // Called on the main thread once the window system is open, before the
  // event loop runs.
  virtual void on_ready(App& /*app*/) {}
  // Called on the main thread when the event loop has ended normally.
  virtual void on_exit(App& /*app*/) {}
};

// The services of a runtime by the type they are found by. The first one
// registered under a type is the one found.
class ServiceRegistry {
 public:
  void add(Service& service) { by_type_.try_emplace(service.registry_type(), &service); }
  Service* find(std::type_index type) const {
    const auto found = by_type_.find(type);
    return found == by_type_.end() ? nullptr : found->second;
  }
  void clear() { by_type_.clear(); }

 private:
  std::map<std::type_index, Service*> by_type_;
};

}  // namespace shell
