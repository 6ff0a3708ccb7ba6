/*
 * Claims a randomly named folder under the system's temporary directory on construction and
 * deletes it with everything inside on destruction.
 */
#include "tests/sim/temp_dir.h"

#include <random>
#include <stdexcept>
#include <system_error>

namespace korvane::sim::testing {

TempDir::TempDir() {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto candidate =
        std::filesystem::temp_directory_path() / ("korvane-sim-test-" + std::to_string(random()));
    std::error_code error;
    if (std::filesystem::create_directory(candidate, error)) {  // false when it exists already
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary directory");
}

TempDir::~TempDir() {
  // Passing an error code keeps a filesystem error during removal from being thrown out of the
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace korvane::sim::testing
