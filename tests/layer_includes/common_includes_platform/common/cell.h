#include "platform/text/text_conversion.h"
