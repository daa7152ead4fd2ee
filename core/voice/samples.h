#pragma once
// Microphone samples as the transcriber wants them: each format to f32, the
// channels of a block mixed to mono, the take resampled to 16 kHz mono.

#include <cstdint>
#include <span>
#include <vector>

namespace trovik {

inline constexpr std::uint32_t kSpeechRate = 16'000;

[[nodiscard]] inline float sample_to_f32(float s) { return s; }
[[nodiscard]] inline float sample_to_f32(std::int16_t s) { return static_cast<float>(s) * 0x1p-15f; }
[[nodiscard]] inline float sample_to_f32(std::int32_t s) { return static_cast<float>(s) * 0x1p-31f; }
[[nodiscard]] inline float sample_to_f32(std::uint16_t s) {
  return static_cast<float>(static_cast<std::int32_t>(s) - 32'768) * 0x1p-15f;
}

// One mono sample per frame of `channels` interleaved samples (0 counts as
// 1), appended to `out`; a short last frame is averaged over what it has.
template <class T>
void mix_to_mono(std::span<const T> block, std::uint16_t channels, std::vector<float>& out) {
  const std::size_t c = channels == 0 ? 1 : channels;
  for (std::size_t start = 0; start < block.size(); start += c) {
    const std::size_t end = start + c < block.size() ? start + c : block.size();
    float sum = -0.0f;
    for (std::size_t i = start; i < end; ++i) sum += sample_to_f32(block[i]);
    out.push_back(sum / static_cast<float>(end - start));
  }
}

// The largest absolute value; 0 for none, NaN passed over.
[[nodiscard]] float peak_level(std::span<const float> samples);

// NaN becomes silence and everything else is held to ±1: a driver that hands
// over bytes in another format than asked gives values that are not audio,
// on which the decoder runs to its longest output.
void clamp_to_unit(std::span<float> samples);

// Linear interpolation to 16,000 samples a second, without filtering.
[[nodiscard]] std::vector<float> resample_to_speech_rate(std::vector<float> samples, std::uint32_t rate);

}  // namespace trovik
