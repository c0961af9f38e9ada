#include "src/lib/update_check.h"

#include <chrono>
#include <thread>

namespace quillory {

std::atomic<bool> UPDATE_READY{false};

// Placeholder until the update check lands.
void update_check_loop(shell::ShellHandle /*handle*/) {
  while (true) std::this_thread::sleep_for(std::chrono::seconds(UPDATE_CHECK_INTERVAL_SECS));
}

}  // namespace quillory
