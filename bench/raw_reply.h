// One exchange with the adapter with no link in between, for the benchmarks that measure what the link adds.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <cstdint>

namespace korvane::bench {

// Writes the query byte `code` on `fd` and reads one reply byte once poll() says it is there: true when the
// reply came within 200 ms.
inline bool RawReply(int fd, std::uint8_t code) {
  std::uint8_t reply = 0;
  if (write(fd, &code, 1) != 1) {
    return false;
  }
  pollfd request{fd, POLLIN, 0};
  return poll(&request, 1, 200) == 1 && read(fd, &reply, 1) == 1;
}

}  // namespace korvane::bench
