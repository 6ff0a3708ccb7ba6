#include "link/protocol.h"
  #  include "engine/goto.h"  // a higher layer
