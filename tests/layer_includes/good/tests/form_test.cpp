#include "app/form.h"
#include "sim/adapter.h"
