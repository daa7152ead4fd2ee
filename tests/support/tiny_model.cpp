/*
 * Writes a Whisper model in the ggml layout, with random or constant weights sized by
 * TinyModelShape. The file holds, in order, a magic number, hyperparameters, a table of random
 * floats, the vocabulary and then the tensors. All of it goes through one Writer, which owns the
 * stream and an mt19937 seeded by the caller. Draws always come in the same order, so a given seed
 * and shape give the same bytes.
 */
#include "tests/support/tiny_model.h"

#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <string_view>
#include <vector>

namespace trovik::testing {

namespace {

// English-only vocabulary size, full-size contexts, everything else minimal.
constexpr std::int32_t kVocab = 51'864;
constexpr std::int32_t kAudioCtx = 1'500;
constexpr std::int32_t kHeads = 1;
constexpr std::int32_t kTextCtx = 448;
constexpr std::int32_t kMels = 80;
constexpr std::int32_t kFtypeF16 = 1;
constexpr std::int32_t kFft = 201;
constexpr std::uint32_t kGgmlMagic = 0x67676d6c;

enum class Kind { f32, f16 };
enum class Fill { random, ones, zeros };

// The mantissa is truncated to its top 10 bits, not rounded. Exponents too small for a normal half
// become signed zero, and exponents too large become signed infinity. For 1.0f, exponent field 127
// becomes 15 and the mantissa is 0, giving 0x3c00.
std::uint16_t to_half(float f) {
  std::uint32_t x;
  std::memcpy(&x, &f, 4);
  const std::uint32_t sign = (x >> 16) & 0x8000;
  const int exponent = static_cast<int>((x >> 23) & 0xff) - 127 + 15;
  std::uint32_t mantissa = x & 0x7fffff;
  if (exponent <= 0) return static_cast<std::uint16_t>(sign);  // small values flush to zero
  if (exponent >= 31) return static_cast<std::uint16_t>(sign | 0x7c00);
  mantissa >>= 13;
  return static_cast<std::uint16_t>(sign | (static_cast<std::uint32_t>(exponent) << 10) | mantissa);
}

class Writer {
 public:
  Writer(const std::filesystem::path& path, std::uint32_t seed) : out_(path, std::ios::binary), random_(seed) {}

  template <class T>
  void put(T value) {
    out_.write(reinterpret_cast<const char*>(&value), sizeof value);
  }
  void put_text(std::string_view text) {
    put(static_cast<std::uint32_t>(text.size()));
    out_.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  float next(float scale) { return std::uniform_real_distribution<float>(-scale, scale)(random_); }

  // dims innermost first, as ggml counts them.
  void tensor(std::string_view name, std::initializer_list<std::int32_t> dims, Kind kind, Fill fill) {
    // Each tensor starts with a header of dimension count, name length and type (1 for f16, 0 for
    // f32). Then come the dimensions, the name bytes and count elements. For example, {64, 256} in
    // f16 is 16,384 halves, or 32,768 bytes.
    put(static_cast<std::int32_t>(dims.size()));
    put(static_cast<std::int32_t>(name.size()));
    put(static_cast<std::int32_t>(kind == Kind::f16 ? 1 : 0));
    std::int64_t count = 1;
    for (std::int32_t d : dims) {
      put(d);
      count *= d;
    }
    out_.write(name.data(), static_cast<std::streamsize>(name.size()));
    for (std::int64_t i = 0; i < count; ++i) {
      // A random fill takes one draw per element, so the size and order of tensors fix where every
      // later random value falls.
      const float v = fill == Fill::ones ? 1.0f : fill == Fill::zeros ? 0.0f : next(0.08f);
      if (kind == Kind::f16) {
        put(to_half(v));
      } else {
        put(v);
      }
    }
  }

  // An ofstream's error state sticks, so one check after close covers every earlier write and the
  // final flush.
  [[nodiscard]] bool good() const { return out_.good(); }
  void close() { out_.close(); }

 private:
  std::ofstream out_;
  std::mt19937 random_;
};

// Writes one block's tensors under prefix: the MLP, then self-attention, and also cross-attention
// when cross is true (decoder blocks). Layer-norm weights are ones and biases zeros, so only the
// f16 matrices are random. The key projection gets no bias.
void block(Writer& w, const std::string& prefix, bool cross, std::int32_t state) {
  const auto name = [&](std::string_view rest) { return prefix + std::string(rest); };
  w.tensor(name("mlp_ln.weight"), {state}, Kind::f32, Fill::ones);
  w.tensor(name("mlp_ln.bias"), {state}, Kind::f32, Fill::zeros);
  w.tensor(name("mlp.0.weight"), {state, 4 * state}, Kind::f16, Fill::random);
  w.tensor(name("mlp.0.bias"), {4 * state}, Kind::f32, Fill::zeros);
  w.tensor(name("mlp.2.weight"), {4 * state, state}, Kind::f16, Fill::random);
  w.tensor(name("mlp.2.bias"), {state}, Kind::f32, Fill::zeros);
  const std::array<std::string, 2> attentions{"attn", "cross_attn"};
  for (std::size_t a = 0; a < (cross ? 2u : 1u); ++a) {
    const std::string& attn = attentions[a];
    w.tensor(name(attn + "_ln.weight"), {state}, Kind::f32, Fill::ones);
    w.tensor(name(attn + "_ln.bias"), {state}, Kind::f32, Fill::zeros);
    w.tensor(name(attn + ".query.weight"), {state, state}, Kind::f16, Fill::random);
    w.tensor(name(attn + ".query.bias"), {state}, Kind::f32, Fill::zeros);
    w.tensor(name(attn + ".key.weight"), {state, state}, Kind::f16, Fill::random);
    w.tensor(name(attn + ".value.weight"), {state, state}, Kind::f16, Fill::random);
    w.tensor(name(attn + ".value.bias"), {state}, Kind::f32, Fill::zeros);
    w.tensor(name(attn + ".out.weight"), {state, state}, Kind::f16, Fill::random);
    w.tensor(name(attn + ".out.bias"), {state}, Kind::f32, Fill::zeros);
  }
}

}  // namespace

std::expected<void, std::string> write_tiny_model(const std::filesystem::path& path, std::uint32_t seed,
                                                 TinyModelShape shape) {
  const std::int32_t state = shape.state, layers = shape.layers;
  Writer w(path, seed);
  w.put(kGgmlMagic);
  // The audio and text halves share state, heads and layers, so state and layers each appear
  // twice.
  for (std::int32_t v : {kVocab, kAudioCtx, state, kHeads, layers, kTextCtx, state, kHeads, layers, kMels,
                         kFtypeF16}) {
    w.put(v);
  }
  w.put(kMels);
  w.put(kFft);
  // An 80 × 201 = 16,080-entry table of random floats, made non-negative by fabs.
  for (std::int32_t i = 0; i < kMels * kFft; ++i) w.put(std::fabs(w.next(0.02f)));

  // Token 220 is the single space, as in the real vocabulary: the decoder
  // looks it up by text.
  w.put(shape.tokens);
  // Every other entry is " w" plus its index, such as " w5". With tokens at 220 or fewer, no space
  // entry is written.
  for (std::int32_t i = 0; i < shape.tokens; ++i) w.put_text(i == 220 ? std::string(" ") : " w" + std::to_string(i));

  w.tensor("encoder.positional_embedding", {state, kAudioCtx}, Kind::f32, Fill::random);
  w.tensor("encoder.conv1.weight", {3, kMels, state}, Kind::f16, Fill::random);
  w.tensor("encoder.conv1.bias", {1, state}, Kind::f32, Fill::zeros);
  w.tensor("encoder.conv2.weight", {3, state, state}, Kind::f16, Fill::random);
  w.tensor("encoder.conv2.bias", {1, state}, Kind::f32, Fill::zeros);
  w.tensor("encoder.ln_post.weight", {state}, Kind::f32, Fill::ones);
  w.tensor("encoder.ln_post.bias", {state}, Kind::f32, Fill::zeros);
  for (std::int32_t i = 0; i < layers; ++i) block(w, "encoder.blocks." + std::to_string(i) + ".", false, state);

  w.tensor("decoder.positional_embedding", {state, kTextCtx}, Kind::f32, Fill::random);
  // The largest tensor is state × kVocab halves. At the default state that is 64 × 51,864 × 2
  // bytes, about 6.6 MB, most of the file.
  w.tensor("decoder.token_embedding.weight", {state, kVocab}, Kind::f16, Fill::random);
  w.tensor("decoder.ln.weight", {state}, Kind::f32, Fill::ones);
  w.tensor("decoder.ln.bias", {state}, Kind::f32, Fill::zeros);
  for (std::int32_t i = 0; i < layers; ++i) block(w, "decoder.blocks." + std::to_string(i) + ".", true, state);

  w.close();
  // Failure comes back as text naming the path rather than as an exception.
  if (!w.good()) return std::unexpected("cannot write the tiny model to " + path.string());
  return {};
}

}  // namespace trovik::testing
