#pragma once
// The environment is read in src/platform/env.h; these names are kept for the
// code that reads it through trovik::EnvLookup.

#include "src/platform/env.h"

namespace trovik {

using platform::EnvLookup;
using platform::process_env;

}  // namespace trovik
