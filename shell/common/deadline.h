// The moment at which a wait gives up, and how poll(2) is told about it.
#pragma once

#include <algorithm>
#include <chrono>

namespace shell {

// Deadline::max() waits without limit; only tests use it.
using Deadline = std::chrono::steady_clock::time_point;

// How long poll may wait before `deadline`: -1 for no limit, otherwise the
// milliseconds left, rounded up, and 0 once it has passed. A single wait is
// capped at a minute so that a clock that jumps cannot stretch it further.
inline int poll_timeout(Deadline deadline) {
  if (deadline == Deadline::max()) {
    return -1;
  }
  const auto left = deadline - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) {
    return 0;
  }
  const auto millis = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<int>(std::min<decltype(millis)>(millis, 60'000));
}

}  // namespace shell
