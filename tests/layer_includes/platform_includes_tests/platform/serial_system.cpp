#include "tests/support/fake_serial_system.h"
