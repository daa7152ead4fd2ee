/*
 * Resolves the fixtures folder, preferring a non-empty TROVIK_FIXTURES over the configured one.
 */
#include "tests/support/fixtures.h"

#include <cstdlib>

namespace trovik::testing {

std::filesystem::path fixtures_dir() {
  if (const char* env = std::getenv("TROVIK_FIXTURES"); env && *env) return env;
  return TROVIK_FIXTURES_DIR;
}

}  // namespace trovik::testing
