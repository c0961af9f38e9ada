// The single-instance service: the first service to start, before the
// window system is opened. A second launch of the same user hands its
// working directory and arguments to the running instance and exits with
// status 0 at once, without opening a display connection; the running
// instance calls the second-launch callback on the listener's worker thread
// and hands the arguments to the deep-link service.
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
