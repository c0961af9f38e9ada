#pragma once

#include "config/app_context.h"
#include "src/lib/thread_create.h"

namespace quillory {

// Registers the shell services in their order, installs the setup step,
// builds the AppContext on the start-up thread and runs the shell. Does not
// return: the process ends from inside the event loop, or aborts on a fatal
// start-up failure.
[[noreturn]] void run();

inline constexpr std::size_t STARTUP_THREAD_STACK_SIZE = 8388608;

// Runs build_app_context on a thread of its own with an 8 MiB stack and
// waits for it. Aborts with "unable to create thread with 8MiB stack" when
// the thread cannot be started.
AppContext build_on_startup_thread(EmbeddedAssetTable assets, const ThreadCreate& create = pthread_create);

}  // namespace quillory
