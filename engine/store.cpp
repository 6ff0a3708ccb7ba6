/*
 * Makes one SendCommand attempt, without a retry.
 */
#include "engine/store.h"

#include "link/protocol.h"

namespace korvane {

bool StoreDeviceData() {
  bool acknowledged = false;
  SendCommand(CommandCode, CmdStore, acknowledged);
  // False also covers an answer that never came.
  return acknowledged;
}

}  // namespace korvane
