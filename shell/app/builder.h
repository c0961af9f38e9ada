// The application builder: services in registration order, a setup step,
// and a run that opens the window system and runs the GTK main loop.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/app/service.h"

namespace quillory {
struct AppContext;
}

namespace shell {

using SetupStep = std::function<Result<void>(App& app)>;

class Builder {
 public:
  Builder& add_service(std::unique_ptr<Service> service);
  Builder& setup(SetupStep step);
  // Test builds only: trust `pem_file` for `host` besides the system store.
  Builder& trust_certificate(std::string host, std::string pem_file);

  // Starts the services in registration order, opens the window system, and
  // runs the event loop; the setup step runs once when the loop is ready.
  // Returns only with an error from before the loop. Once the loop has run,
  // the services' exit handling runs and the process exits with the loop's
  // status. A failing setup step is fatal: its error is written to standard
  // error and the process aborts.
  Result<void> run(quillory::AppContext context);

 private:
  std::vector<std::unique_ptr<Service>> services_;
  SetupStep setup_;
  std::vector<std::pair<std::string, std::string>> certificates_;
};

// The command line of this process, the program's path first, as the
// kernel keeps it (main takes no arguments).
std::vector<std::string> process_arguments();

// Writes "<message>: <description>" to standard error and aborts at once,
// with no unwinding and no clean-up.
[[noreturn]] void fatal(std::string_view message, std::string_view description);

}  // namespace shell
