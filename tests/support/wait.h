// Waiting in tests: for something that can be seen, never for a span of
// time.
#pragma once

#include <chrono>
#include <thread>

namespace tests {

// How long a test waits for what it expects before it calls it a failure.
// A correct run never comes near it: it only keeps a broken program from
// holding the test for ever. Machines that run several builds at once make
// a window or a child process take many seconds, so it is minutes, not
// seconds.
inline constexpr std::chrono::minutes PATIENCE{2};

// Checks `done` every `every` until it holds or `patience` has passed;
// whether it held.
template <typename Done>
bool wait_until(Done&& done, std::chrono::milliseconds patience = PATIENCE,
                std::chrono::milliseconds every = std::chrono::milliseconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(every);
  }
  return true;
}

}  // namespace tests
