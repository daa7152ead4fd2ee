// Writes the tiny random-weight Whisper model to the path given, for the
// end-to-end tests and the benchmarks: tiny_model [--state N] [--layers N] [--tokens N] FILE
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "tests/support/tiny_model.h"

int main(int argc, char** argv) {
  trovik::testing::TinyModelShape shape;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if ((arg == "--state" || arg == "--layers" || arg == "--tokens") && i + 1 < argc) {
      (arg == "--state" ? shape.state : arg == "--layers" ? shape.layers : shape.tokens) = std::atoi(argv[++i]);
    } else if (!path) {
      path = argv[i];
    } else {
      path = nullptr;
      break;
    }
  }
  if (!path || shape.state <= 0 || shape.layers <= 0 || shape.tokens < 0) {
    std::fprintf(stderr, "usage: tiny_model [--state N] [--layers N] [--tokens N] FILE\n");
    return 2;
  }
  if (auto written = trovik::testing::write_tiny_model(path, 1, shape); !written) {
    std::fprintf(stderr, "tiny_model: %s\n", written.error().c_str());
    return 1;
  }
  return 0;
}
