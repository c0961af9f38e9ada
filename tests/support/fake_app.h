// The running application as a service sees it, over a stand-in runtime,
// with the program's real start-up record.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/app_context.h"
#include "shell/app/service.h"
#include "shell/app/shell_handle.h"
#include "tests/support/fake_runtime.h"

namespace quillory::testing {

class FakeApp final : public shell::App {
 public:
  // By default the arguments hold just the program name and the context is built from the embedded
  // assets, so most tests pass only the runtime.
  explicit FakeApp(std::shared_ptr<FakeRuntime> runtime, std::vector<std::string> args = {"quillory"},
                   quillory::AppContext context = quillory::build_app_context(quillory::embedded_assets()))
      : runtime_(std::move(runtime)), args_(std::move(args)), context_(std::move(context)) {}

  // context() returns this same object, so changes a test makes here show in what the service
  // reads later.
  quillory::AppContext& mutable_context() { return context_; }

  // Each call builds a new handle over the same runtime_, so services reach this FakeRuntime and
  // its recorded calls.
  shell::ShellHandle handle() override { return shell::ShellHandle(runtime_); }
  const quillory::AppContext& context() override { return context_; }
  const std::vector<std::string>& args() override { return args_; }

 private:
  std::shared_ptr<FakeRuntime> runtime_;
  std::vector<std::string> args_;
  quillory::AppContext context_;
};

}  // namespace quillory::testing
