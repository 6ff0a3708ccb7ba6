#include "platform/serial/port_identity.h"

namespace korvane::platform {

// A COM name stays with its adapter: Windows gives an adapter the same name again when it comes back.
PortIdentity IdentifyPort(const PortDevice& device) {
  return {device.shown, device.shown};
}

}  // namespace korvane::platform
