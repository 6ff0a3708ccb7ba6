#include "sim/adapter_model.h"
