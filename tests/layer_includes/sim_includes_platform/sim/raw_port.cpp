#include "platform/serial/serial_system.h"
