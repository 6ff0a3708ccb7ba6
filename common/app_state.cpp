#include "common/app_state.h"

namespace korvane {

TAppState AppState;

}  // namespace korvane
