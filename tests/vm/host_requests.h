// What the guest cannot do itself, tests/vm/run does on the host when asked: pull the emulated USB serial
// adapter out of the machine ("unplug", QEMU's device_del) or plug it back in ("plug", device_add). The
// request and its answer are files in the folder both share.
#pragma once

#include <chrono>
#include <string>

namespace korvane::vm {

// Writes request-N holding `what` into `folder` and waits up to `timeout` for answer-N. Returns the answer:
// "done" when the host did it, otherwise what went wrong (also "no answer" after the time-out).
std::string AskHost(const std::string& folder, const std::string& what, std::chrono::seconds timeout);

}  // namespace korvane::vm
