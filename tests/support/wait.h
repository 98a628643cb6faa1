#pragma once
// Bounded waits for tests: a condition polled until it holds or its time runs out, the failure
// naming what was waited for, so that no test sits until ctest's time-out.

#include <chrono>
#include <string>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

namespace support {

inline constexpr std::chrono::milliseconds default_wait{10'000};

// Succeeds once `done()` answers true; fails with "timed out after N ms waiting for <what>".
template <typename Done>
testing::AssertionResult wait_until(std::string_view what, Done&& done,
                                    std::chrono::milliseconds timeout = default_wait,
                                    std::chrono::milliseconds poll = std::chrono::milliseconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return testing::AssertionFailure() << "timed out after " << timeout.count() << " ms waiting for " << what;
    }
    std::this_thread::sleep_for(poll);
  }
  return testing::AssertionSuccess();
}

}  // namespace support
