#pragma once
// The file helpers live in src/platform/file_io.h; these names are kept for
// the code that calls them as trovik::create_private_dirs and so on.

#include "src/platform/file_io.h"
#include "src/platform/io_error.h"

namespace trovik {

using platform::create_private_dirs;
using platform::os_error_text;
using platform::write_all;
using platform::WriteFailure;

}  // namespace trovik
