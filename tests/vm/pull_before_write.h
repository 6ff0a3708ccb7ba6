// The system's own serial back end, passed through unchanged, except at one chosen write: before it goes
// out, the host pulls the emulated USB adapter out of the machine, and the write goes on only once the
// guest's kernel shows the hang-up on the port. So the adapter goes away at a chosen point of an exchange,
// and the link meets a truly unplugged device there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/serial/forwarding_serial_system.h"
#include "platform/serial/serial_system.h"

namespace korvane::vm {

class PullBeforeWrite final : public platform::ForwardingSerialSystem {
 public:
  // `system`: the back end to pass the calls to. `exchange`: the folder the host answers requests in.
  PullBeforeWrite(platform::SerialSystem& system, std::string exchange);

  // The next write that starts with `byte` is the one the adapter is pulled before.
  void Arm(std::uint8_t byte) { armed_ = byte; }
  // Empty until the pull was done; then "done", or what went wrong.
  const std::string& PullOutcome() const { return outcome_; }

  bool WriteBytes(PlatformHandle port, const std::uint8_t* data, std::uint32_t count,
                  std::uint32_t& written) override;

 private:
  std::string exchange_;
  std::optional<std::uint8_t> armed_;
  std::string outcome_;
};

}  // namespace korvane::vm
