#pragma once

#include <string>

#include "platform/serial/port_identity.h"
#include "platform/serial/port_opening.h"

namespace korvane::cli {

// The link for the length of one command: opened as the window opens it (the pre-open, the exclusive open,
// the line settings), on a port item ("COM1", "COM2", with the window's rules) or a device named directly,
// and closed when the session ends.
class LinkSession {
 public:
  explicit LinkSession(const std::string& port);
  ~LinkSession();
  LinkSession(const LinkSession&) = delete;
  LinkSession& operator=(const LinkSession&) = delete;

  bool Opened() const { return opening_.Opened(); }
  // The device tried, and why it failed: the line the window shows in its status tool tip.
  std::string Explanation() const;
  // The device as a message names it: "/dev/ttyUSB0", "COM1 = COM4".
  std::string Device() const;
  // The device's stable name and node, as the journal names it.
  platform::PortIdentity Identity() const;
  // The open as it went: the device tried, why it failed, the driver's low-latency mode.
  const platform::PortOpening& Opening() const { return opening_; }

 private:
  platform::PortOpening opening_;
};

}  // namespace korvane::cli
