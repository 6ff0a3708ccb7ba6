/*
 * Each accessor does its work on the first call and keeps the result in a function-local static;
 * ImageBytes() gets its path through Settings(), so either may be called first.
 */
#include "tests/vm/guest_settings.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace korvane::vm {
namespace {

std::string Required(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') {
    std::fprintf(stderr, "vm_guest_test: %s is not set; tests/vm/run sets it inside the machine\n", name);
    std::exit(2);
  }
  return value;
}

}  // namespace

const GuestSettings& Settings() {
  // Filled by position: all four are strings, so a swapped pair would still compile.
  static const GuestSettings settings{Required("KORVANE_VM_EXCHANGE"), Required("KORVANE_VM_ADAPTER_LINK"),
                                      Required("KORVANE_VM_IMAGE"), Required("KORVANE_VM_CLI")};
  return settings;
}

const std::vector<std::uint8_t>& ImageBytes() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::ifstream in(Settings().image, std::ios::binary);
    std::vector<std::uint8_t> read((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that cannot be opened yields 0 bytes and stops here too, so callers may index 0 to
    // 4095.
    if (read.size() != 4096) {
      std::fprintf(stderr, "vm_guest_test: %s holds %zu bytes, not 4096\n", Settings().image.c_str(),
                   read.size());
      std::exit(2);
    }
    return read;
  }();
  return bytes;
}

}  // namespace korvane::vm
