#pragma once
// A tiny Whisper model with random weights in the ggml file layout: it loads
// in milliseconds and decodes to nonsense, which is all the voice tests need
// (no real model can be fetched on a test machine).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace trovik::testing {

// Writes the model (about 8 MB). The same seed writes the same bytes.
[[nodiscard]] std::expected<void, std::string> write_tiny_model(const std::filesystem::path& path,
                                                                std::uint32_t seed = 1);

}  // namespace trovik::testing
