#pragma once

#include <filesystem>

namespace korvane::testing {

// How many file descriptors this process has open now, for tests that nothing is left open.
inline int OpenDescriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

}  // namespace korvane::testing
