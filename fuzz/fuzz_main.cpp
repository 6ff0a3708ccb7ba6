// One libFuzzer target per check: KORVANE_FUZZ_CHECK names the check function this target runs. A broken
// rule prints what broke and aborts, which libFuzzer reports as a crash and keeps the input.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/checks/checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string broken = korvane::fuzz::KORVANE_FUZZ_CHECK(data, size);
  if (!broken.empty()) {
    std::fprintf(stderr, "korvane fuzz check failed: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
