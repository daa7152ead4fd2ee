// Writes the tiny random-weight Whisper model to the path given, for the
// end-to-end tests and the benchmarks.
#include <cstdio>

#include "tests/support/tiny_model.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tiny_model FILE\n");
    return 2;
  }
  if (auto written = trovik::testing::write_tiny_model(argv[1]); !written) {
    std::fprintf(stderr, "tiny_model: %s\n", written.error().c_str());
    return 1;
  }
  return 0;
}
