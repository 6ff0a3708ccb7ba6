#include "link/wire_record.h"

namespace korvane {

namespace {
// How many bytes one read takes while the receive side is emptied before a purge.
constexpr std::uint32_t kDrainChunk = 64;
}  // namespace

void WireRecord::Record(Direction direction, const std::uint8_t* data, std::uint32_t count) {
  if (count == 0) {
    return;
  }
  const std::uint32_t tick = inner().TickCount();
  for (std::uint32_t i = 0; i < count; ++i) {
    events_.push_back(Event{direction, data[i], tick});
  }
}

bool WireRecord::WriteBytes(PlatformHandle port, const std::uint8_t* data, std::uint32_t count,
                            std::uint32_t& written) {
  const bool ok = inner().WriteBytes(port, data, count, written);
  Record(Direction::Sent, data, written);
  return ok;
}

bool WireRecord::ReadBytes(PlatformHandle port, std::uint8_t* data, std::uint32_t count,
                           std::uint32_t& read) {
  const bool ok = inner().ReadBytes(port, data, count, read);
  Record(Direction::Received, data, read);
  return ok;
}

bool WireRecord::Purge(PlatformHandle port, unsigned what) {
  if ((what & platform::PurgeRxClear) != 0) {
    // Only what is said to be waiting is read, so this never waits for a byte that is not there.
    while (inner().BytesWaiting(port) != 0) {
      std::uint8_t chunk[kDrainChunk];
      std::uint32_t read = 0;
      if (!inner().ReadBytes(port, chunk, kDrainChunk, read) || read == 0) {
        break;
      }
      Record(Direction::Discarded, chunk, read);
    }
  }
  return inner().Purge(port, what);
}

InstalledWireRecord::InstalledWireRecord() : previous_(platform::Serial()), record_(previous_) {
  platform::InstallSerialSystem(&record_);
}

InstalledWireRecord::~InstalledWireRecord() {
  platform::InstallSerialSystem(&previous_);
}

}  // namespace korvane
