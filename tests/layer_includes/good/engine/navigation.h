#include "link/protocol.h"
#include "platform/serial/serial_system.h"
