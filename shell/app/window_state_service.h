// The window-state store: restores each window's size, position and state
// when it is created, follows its moves and resizes, and writes the table
// to ".window-state.json" in the program's data directory when the event
// loop ends.
#pragma once

#include <memory>

#include "shell/app/service.h"

namespace shell {

std::unique_ptr<Service> window_state_service();

}  // namespace shell
