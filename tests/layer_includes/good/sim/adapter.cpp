#include "sim/adapter.h"
#include "common/cell.h"
