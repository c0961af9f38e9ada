// The updater service: validates the updater's settings at start-up, and
// makes updaters for the update check.
#pragma once

#include <memory>

#include "shell/app/service.h"

namespace shell {

std::unique_ptr<Service> updater_service();

}  // namespace shell
