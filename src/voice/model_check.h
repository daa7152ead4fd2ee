#pragma once
// Checking a speech-model file before whisper.cpp sees it. The library trusts
// what it reads: a head count of 0 divides by zero, an unknown weight type
// aborts, a length past the end of the file makes it allocate gigabytes. So
// the header, the vocabulary and every tensor's record are read here against
// the file's real size, and anything whisper.cpp could not load safely is
// refused with a reason for the user.

#include <cstdint>
#include <expected>
#include <istream>
#include <string>
#include <string_view>

namespace trovik {

// Ok when `in` (holding `size` bytes from its current position) is a ggml
// Whisper model whose every dimension, length and tensor fits; otherwise a
// short reason ("n_audio_head is 0, outside 1 to 64"). Reads the header and
// the vocabulary, and seeks over the tensors' data.
[[nodiscard]] std::expected<void, std::string> check_model(std::istream& in, std::uint64_t size);

// The same for a model held in memory.
[[nodiscard]] std::expected<void, std::string> check_model_bytes(std::string_view bytes);

}  // namespace trovik
