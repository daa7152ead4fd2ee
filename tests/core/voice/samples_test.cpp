#include "core/voice/samples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace trovik {
namespace {

TEST(Samples, EachFormatToFloat) {
  EXPECT_EQ(sample_to_f32(std::uint16_t{32768}), 0.0f);
  EXPECT_EQ(sample_to_f32(std::uint16_t{0}), -1.0f);
  EXPECT_EQ(sample_to_f32(std::uint16_t{65535}), 32767.0f / 32768.0f);
  EXPECT_EQ(sample_to_f32(std::int16_t{-32768}), -1.0f);
  EXPECT_EQ(sample_to_f32(std::int32_t{2147483647}), 1.0f);  // rounded to f32 first
  EXPECT_EQ(sample_to_f32(std::int32_t{-2147483647 - 1}), -1.0f);
  EXPECT_EQ(sample_to_f32(0.25f), 0.25f);
}

TEST(Samples, MixesFramesToMono) {
  std::vector<float> out;
  const std::vector<float> stereo{0.5f, 0.25f, -1.0f, 1.0f};
  mix_to_mono<float>(stereo, 2, out);
  EXPECT_EQ(out, (std::vector<float>{0.375f, 0.0f}));

  // Three channels, seven samples: the last frame is the seventh sample alone.
  out.clear();
  const std::vector<std::int16_t> three{3, 3, 3, 6, 6, 6, 16384};
  mix_to_mono<std::int16_t>(three, 3, out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[2], 0.5f);

  out.clear();
  mix_to_mono<float>(std::vector<float>{0.1f, 0.2f}, 0, out);  // 0 channels counts as 1
  EXPECT_EQ(out.size(), 2u);
  out.clear();
  mix_to_mono<float>(std::vector<float>{}, 2, out);
  EXPECT_TRUE(out.empty());
}

TEST(Samples, PeakPassesOverNaN) {
  EXPECT_EQ(peak_level(std::vector<float>{}), 0.0f);
  EXPECT_EQ(peak_level(std::vector<float>{0.1f, -0.7f, std::numeric_limits<float>::quiet_NaN(), 0.5f}), 0.7f);
}

TEST(Resample, LengthsAndInterpolation) {
  // 48 kHz, 1.5 s: 72,000 samples become 24,000.
  EXPECT_EQ(resample_to_speech_rate(std::vector<float>(72'000, 0.5f), 48'000).size(), 24'000u);
  // 16 kHz comes back unchanged.
  const std::vector<float> same{0.1f, 0.2f, 0.3f};
  EXPECT_EQ(resample_to_speech_rate(same, 16'000), same);
  // 44.1 kHz: exactly one second gives 16,000; two samples give none.
  EXPECT_EQ(resample_to_speech_rate(std::vector<float>(44'100, 0.0f), 44'100).size(), 16'000u);
  EXPECT_TRUE(resample_to_speech_rate(std::vector<float>{0.1f, 0.2f}, 44'100).empty());
  // 8 kHz upsampled: the last two use the clamped neighbour.
  EXPECT_EQ(resample_to_speech_rate(std::vector<float>{0.0f, 1.0f}, 8'000),
            (std::vector<float>{0.0f, 0.5f, 1.0f, 1.0f}));
  EXPECT_TRUE(resample_to_speech_rate({}, 48'000).empty());
}

// Bytes in another format than asked read as floats that are not audio.
TEST(Samples, ClampedToUnitAndFinite) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  constexpr float kMax = std::numeric_limits<float>::max();
  struct Case {
    float in, out;
  };
  const Case cases[] = {{0.5f, 0.5f},   {-1.0f, -1.0f}, {1.0f, 1.0f},  {1.5f, 1.0f},   {-3.0f, -1.0f},
                        {kMax, 1.0f},   {-kMax, -1.0f}, {kInf, 1.0f},  {-kInf, -1.0f}, {kNaN, 0.0f},
                        {-kNaN, 0.0f},  {0.0f, 0.0f},   {1e-40f, 1e-40f}};
  for (const Case& c : cases) {
    std::vector<float> samples{c.in};
    clamp_to_unit(samples);
    EXPECT_EQ(samples[0], c.out) << c.in;
  }
  std::vector<float> none;
  clamp_to_unit(none);
  EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace trovik
