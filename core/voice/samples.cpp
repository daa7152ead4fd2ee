/*
 * Measures, sanitizes and resamples mono float audio for the transcriber.
 */
#include "core/voice/samples.h"

#include <algorithm>
#include <cmath>

namespace trovik {

float peak_level(std::span<const float> samples) {
  float peak = 0.0f;
  for (float s : samples) {
    // A comparison with NaN is false, so NaN never becomes the peak.
    if (std::fabs(s) > peak) peak = std::fabs(s);
  }
  return peak;
}

void clamp_to_unit(std::span<float> samples) {
  for (float& s : samples) s = std::isnan(s) ? 0.0f : std::clamp(s, -1.0f, 1.0f);
}

std::vector<float> resample_to_speech_rate(std::vector<float> samples, std::uint32_t rate) {
  const std::size_t n = samples.size();
  if (rate == kSpeechRate || n == 0) return samples;
  // Output length is floor(n * 16000 / rate), in 64 bits so the product cannot overflow; e.g.
  // 48,000 samples at 48 kHz give 16,000.
  const std::uint64_t out_len = static_cast<std::uint64_t>(n) * kSpeechRate / rate;
  std::vector<float> out;
  out.reserve(out_len);
  const double step = static_cast<double>(rate) / static_cast<double>(kSpeechRate);
  for (std::uint64_t i = 0; i < out_len; ++i) {
    const double pos = static_cast<double>(i) * step;
    const auto k = static_cast<std::uint64_t>(pos);
    // Both indices are held to the last sample, so positions near the end repeat it instead of
    // reading past the buffer.
    const std::size_t i0 = std::min<std::uint64_t>(k, n - 1);
    const std::size_t i1 = std::min<std::uint64_t>(k + 1, n - 1);
    const auto frac = static_cast<float>(pos - std::floor(pos));
    out.push_back(samples[i0] + (samples[i1] - samples[i0]) * frac);
  }
  return out;
}

}  // namespace trovik
