/*
 * Collects services, a setup step and extra certificates, then runs them against a GtkRuntime. run
 * moves the context and services into heap objects that are never freed and wires a RunningApp to
 * the runtime. It then starts every service, opens the window system, calls each service's
 * on_ready, and hands control to the runtime's loop, whose ready callback runs the setup step.
 * process_arguments and fatal are helpers for the app and for run.
 */
#include "shell/app/builder.h"

#include <cstdio>
#include <cstdlib>

#include "config/app_context.h"
#include "shell/app/gtk_runtime.h"
#include "shell/common/read_file.h"

namespace shell {
namespace {

// The App that services and the setup step see. handle shares ownership of the runtime, context
// refers to run's kept record, and the arguments are read once at construction.
class RunningApp final : public App {
 public:
  RunningApp(std::shared_ptr<GtkRuntime> runtime, const quillory::AppContext& context)
      : runtime_(std::move(runtime)), context_(context), args_(process_arguments()) {}

  ShellHandle handle() override { return ShellHandle(runtime_); }
  const quillory::AppContext& context() override { return context_; }
  const std::vector<std::string>& args() override { return args_; }

 private:
  std::shared_ptr<GtkRuntime> runtime_;
  const quillory::AppContext& context_;
  std::vector<std::string> args_;
};

}  // namespace

Builder& Builder::add_service(std::unique_ptr<Service> service) {
  services_.push_back(std::move(service));
  return *this;
}

Builder& Builder::setup(SetupStep step) {
  setup_ = std::move(step);
  return *this;
}

Builder& Builder::trust_certificate(std::string host, std::string pem_file) {
  certificates_.emplace_back(std::move(host), std::move(pem_file));
  return *this;
}

Result<void> Builder::run(quillory::AppContext context) {
  // The record, the services and the runtime live until the process exits:
  // threads of the services may still hold handles when it does.
  auto* kept = new quillory::AppContext(std::move(context));
  auto* services = new std::vector<std::unique_ptr<Service>>(std::move(services_));
  auto runtime = std::make_shared<GtkRuntime>(*kept, *services);
  for (auto& [host, pem_file] : certificates_) runtime->trust_certificate(host, pem_file);
  RunningApp app(runtime, *kept);
  runtime->set_app(&app);

  // Services start before the window system opens, so that a second launch
  // can hand over and leave without a display connection.
  for (auto& service : *services) TRY(service->start(app));
  TRY(runtime->open_window_system());
  for (auto& service : *services) service->on_ready(app);

  // The setup step moves into the callback, and an empty SetupStep is skipped.
  int status = runtime->run_loop([&app, setup = std::move(setup_)] {
    if (!setup) return;
    auto done = setup(app);
    if (done.is_error()) {
      fatal("Failed to setup app", "error encountered during setup hook: " + done.error().description);
    }
  });

  runtime->finish_exit(status, runtime->take_after_exit());
}

std::vector<std::string> process_arguments() {
  // An unreadable file gives no arguments. "prog\0-v\0" splits into "prog" and "-v": the final NUL
  // ends the loop without an empty entry, while two NULs in a row yield an empty argument.
  const std::string all = read_file("/proc/self/cmdline").value_or("");
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.emplace_back(all, start, end - start);
    start = end + 1;
  }
  return args;
}

// %.*s is used because a string_view need not end in a NUL. The flush comes first since abort does
// not flush stdio streams.
void fatal(std::string_view message, std::string_view description) {
  (void)std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(message.size()), message.data(),
                     static_cast<int>(description.size()), description.data());
  (void)std::fflush(stderr);
  std::abort();
}

}  // namespace shell
