#include "engine/navigation.h"
#include "app/form.h"
