// The emulation runs as ordinary threads on a shared, often busy host: a pause of QEMU can hold a byte back
// past the adapter's 100 ms frame timeout or the link's 200 ms reply window, which no driver could help. A
// single exchange that a check needs is therefore tried up to three times, each failed try is reported, and
// only exchanges that can be repeated without changing anything are tried again. A fault of the driver or
// of the link fails every try.
#pragma once

#include <cstdio>

namespace korvane::vm {

inline constexpr int kExchangeTries = 3;

template <typename Exchange>
bool WithinTries(const char* what, Exchange exchange) {
  for (int attempt = 1; attempt <= kExchangeTries; ++attempt) {
    if (exchange()) {
      return true;
    }
    std::printf("[   NOTE   ] %s failed on try %d of %d\n", what, attempt, kExchangeTries);
    std::fflush(stdout);
  }
  return false;
}

}  // namespace korvane::vm
