// The former name of the temporary-folder helper, for the tests not yet moved to
// tests/support/temp_folder.h; new code uses TempFolder from there.
#pragma once

#include "tests/support/temp_folder.h"

namespace korvane::sim::testing {

using TempDir = korvane::testing::TempFolder;

}  // namespace korvane::sim::testing
