#include "common/cell.h"
#include <windows.h>
