#pragma once

#include "common/app_state.h"

namespace korvane {

// A read-back that shows every target: completes the operation when AppState.ConfirmCount has run down to 0,
// and otherwise counts one confirmation off. Returns true on completion.
inline bool ConfirmMatch() {
  if (AppState.ConfirmCount == 0) {
    return true;
  }
  --AppState.ConfirmCount;
  return false;
}

}  // namespace korvane
