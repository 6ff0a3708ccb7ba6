#include "cli/cell.h"
