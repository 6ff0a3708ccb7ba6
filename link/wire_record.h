// A record of every byte that goes out and comes in on the link, each with the tick it went or came, kept by
// wrapping the serial system. Bytes the link drops unread (before each exchange, the link discards what is
// waiting) are read first and kept too, marked as discarded: nothing the adapter sent goes unseen. The check
// of a port records its probe of the adapter with it, to tell from what came back why the adapter does not
// answer.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/serial/forwarding_serial_system.h"
#include "platform/serial/serial_system.h"

namespace korvane {

class WireRecord final : public platform::ForwardingSerialSystem {
 public:
  enum class Direction {
    Sent,       // written to the port
    Received,   // read from the port by the link
    Discarded,  // had come in, and was read here just before the link dropped what was waiting
  };
  struct Event {
    Direction direction;
    std::uint8_t byte;
    std::uint32_t tick;  // the tick counter when the byte went out or was read

    bool operator==(const Event&) const = default;
  };

  explicit WireRecord(platform::SerialSystem& inner) : ForwardingSerialSystem(inner) {}

  bool WriteBytes(PlatformHandle port, const std::uint8_t* data, std::uint32_t count,
                  std::uint32_t& written) override;
  bool ReadBytes(PlatformHandle port, std::uint8_t* data, std::uint32_t count, std::uint32_t& read) override;
  // Before the receive side is cleared, what is waiting is read into the record as discarded.
  bool Purge(PlatformHandle port, unsigned what) override;

  // Every byte so far, in the order it went or came.
  const std::vector<Event>& events() const { return events_; }

 private:
  void Record(Direction direction, const std::uint8_t* data, std::uint32_t count);

  std::vector<Event> events_;
};

// A WireRecord over the serial system in use, installed for as long as this lives; the system in use before
// is installed again when it goes.
class InstalledWireRecord {
 public:
  InstalledWireRecord();
  ~InstalledWireRecord();
  InstalledWireRecord(const InstalledWireRecord&) = delete;
  InstalledWireRecord& operator=(const InstalledWireRecord&) = delete;

  const WireRecord& record() const { return record_; }

 private:
  platform::SerialSystem& previous_;
  WireRecord record_;
};

}  // namespace korvane
