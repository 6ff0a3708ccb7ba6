#include "cli/own.h"
#include "link/protocol.h"
#include <string>
