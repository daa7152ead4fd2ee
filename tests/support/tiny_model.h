#pragma once
// A tiny Whisper model with random weights in the ggml file layout: it loads
// in milliseconds and decodes to nonsense, which is all the voice tests need
// (no real model can be fetched on a test machine).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace trovik::testing {

// The width of every layer and the number of encoder and decoder layers: a
// wider, deeper model decodes more slowly, for tests that must see a
// transcription under way.
struct TinyModelShape {
  std::int32_t state = 64;
  std::int32_t layers = 1;
  // Vocabulary entries written; the loader names the rest. Fewer make a
  // smaller file (the fuzzer's seed), though decoding needs token 220.
  std::int32_t tokens = 50'256;
};

// Writes the model (about 8 MB at the default shape). The same seed writes
// the same bytes.
[[nodiscard]] std::expected<void, std::string> write_tiny_model(const std::filesystem::path& path,
                                                                std::uint32_t seed = 1, TinyModelShape shape = {});

}  // namespace trovik::testing
