// Native message dialogs.
#pragma once

#include <memory>

#include "shell/app/service.h"

namespace shell {

std::unique_ptr<Service> dialog_service();

}  // namespace shell
