// What tests/vm/run tells the checks that run inside the virtual machine, through the environment.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvane::vm {

struct GuestSettings {
  // The folder shared with the host, writable here: requests to the host and their answers.
  std::string exchange;
  // The /dev/serial/by-id link the emulated USB serial adapter gets from udev.
  std::string adapter_link;
  // The 4096-byte memory image both simulators on the host serve.
  std::string image;
  // korvane-cli.
  std::string cli;
};

// Read once; a missing variable fails the program at once, naming it.
const GuestSettings& Settings();

// The image's bytes (page * 256 + address).
const std::vector<std::uint8_t>& ImageBytes();

}  // namespace korvane::vm
