#include "platform/serial/serial_system.h"
#include "common/cell.h"
#include "beside.h"
