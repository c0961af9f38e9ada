// The single-instance service: the first service to start. A second launch
// hands its working directory and arguments to the running instance and
// exits with status 0; the running instance calls the second-launch
// callback on the listener's worker thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/app/service.h"

namespace shell {

using SecondInstanceCallback =
    std::function<void(const ShellHandle& handle, std::vector<std::string> args, std::string cwd)>;

std::unique_ptr<Service> single_instance_service(SecondInstanceCallback on_second_instance);

}  // namespace shell
