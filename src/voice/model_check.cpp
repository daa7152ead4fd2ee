/*
 * Reads a Whisper ggml model file front to back through a Reader that never steps past the file's
 * stated size, checking each part before the next one is trusted. check_model reads the magic
 * number and eleven header numbers, which check_header bounds. The header then fixes the size of
 * the mel filter table and caps the vocabulary count, and expected_tensors turns it into a
 * name-keyed map of every tensor type and shape the loader would create. check_tensor matches each
 * record against that map, marks it seen and seeks over its data. The file passes only if the
 * records end exactly at its end and every expected tensor was seen.
 */
#include "src/voice/model_check.h"

#include <fmt/format.h>
#include <ggml.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <spanstream>
#include <vector>

namespace trovik {

namespace {

using Fault = std::unexpected<std::string>;
using Shape = std::array<std::int64_t, 4>;  // innermost first, 1 where unused

// The header's eleven numbers, in file order.
struct Header {
  // Filled by position from the eleven numbers read in check_model, so the field order here must
  // stay the file's order.
  std::int32_t n_vocab, n_audio_ctx, n_audio_state, n_audio_head, n_audio_layer, n_text_ctx, n_text_state,
      n_text_head, n_text_layer, n_mels, ftype;
};

// Every Whisper model listens to 30 s (1,500 audio positions) and writes at
// most 448 tokens; the decoder's special tokens sit at ids fixed for each of
// the three vocabularies whisper.cpp knows. Within these bounds nothing the
// library sizes from the header can overflow or divide by zero.
constexpr std::int32_t kAudioCtx = 1'500;
constexpr std::int32_t kTextCtx = 448;
constexpr std::array<std::int32_t, 3> kVocabSizes{51'864, 51'865, 51'866};
// Upper bounds for the ranges in check_header; each lower bound is 1, so a head count is never 0
// when it reaches a modulo.
constexpr std::int32_t kMaxState = 4'096;
constexpr std::int32_t kMaxHeads = 64;
constexpr std::int32_t kMaxLayers = 64;
constexpr std::int32_t kMaxMels = 256;
constexpr std::int32_t kFftBins = 201;  // what the spectrogram computes
// The longest name expected_tensors can make, with a block number up to 63
// ("decoder.blocks.63.cross_attn.query.weight"), is 41 bytes, well within this limit.
constexpr std::int32_t kMaxNameLength = 64;

// The weight types whisper.cpp's own converter and quantizer write.
bool known_ftype(std::int32_t ftype) {
  // The caller strips the quantization version first, so only the plain weight type reaches this
  // switch; any other value is refused.
  switch (static_cast<ggml_ftype>(ftype)) {
    case GGML_FTYPE_ALL_F32:
    case GGML_FTYPE_MOSTLY_F16:
    case GGML_FTYPE_MOSTLY_BF16:
    case GGML_FTYPE_MOSTLY_Q4_0:
    case GGML_FTYPE_MOSTLY_Q4_1:
    case GGML_FTYPE_MOSTLY_Q5_0:
    case GGML_FTYPE_MOSTLY_Q5_1:
    case GGML_FTYPE_MOSTLY_Q8_0:
    case GGML_FTYPE_MOSTLY_Q2_K:
    case GGML_FTYPE_MOSTLY_Q3_K:
    case GGML_FTYPE_MOSTLY_Q4_K:
    case GGML_FTYPE_MOSTLY_Q5_K:
    case GGML_FTYPE_MOSTLY_Q6_K:
      return true;
    default:
      return false;
  }
}

// Reads little-endian numbers and skips bytes, never past `size`.
class Reader {
 public:
  // offset_ counts bytes consumed from where `in` stood when the Reader was made. Every advance is
  // checked against left() first, so offset_ never exceeds size_ and left() cannot wrap.
  Reader(std::istream& in, std::uint64_t size) : in_(in), size_(size) {}

  [[nodiscard]] std::uint64_t offset() const { return offset_; }
  [[nodiscard]] std::uint64_t left() const { return size_ - offset_; }

  template <class T>
  [[nodiscard]] std::expected<T, std::string> read(std::string_view what) {
    T value{};
    // The size check comes first, so a stream holding more than `size` bytes is never read beyond
    // it; a short or failed stream read gives the same fault.
    if (left() < sizeof value || !in_.read(reinterpret_cast<char*>(&value), sizeof value)) {
      return Fault(fmt::format("the file ends inside {} (byte {})", what, offset_));
    }
    offset_ += sizeof value;
    return value;
  }

  [[nodiscard]] std::expected<void, std::string> skip(std::uint64_t n, std::string_view what) {
    if (n > left()) return Fault(fmt::format("{} at byte {} runs past the end of the file", what, offset_));
    // Zero bytes need no seek. A failed seek is reported, since offset_ would otherwise drift from
    // the stream's real position.
    if (n > 0 && !in_.seekg(static_cast<std::streamoff>(n), std::ios::cur)) {
      return Fault(fmt::format("{} at byte {} cannot be read", what, offset_));
    }
    offset_ += n;
    return {};
  }

  [[nodiscard]] std::expected<std::string, std::string> text(std::uint64_t n, std::string_view what) {
    if (n > left()) return Fault(fmt::format("{} at byte {} runs past the end of the file", what, offset_));
    // Memory is allocated only after n has been checked against what is left, so a huge length in
    // the file cannot cause a huge allocation.
    std::string out(n, '\0');
    if (!in_.read(out.data(), static_cast<std::streamsize>(n))) {
      return Fault(fmt::format("{} at byte {} cannot be read", what, offset_));
    }
    offset_ += n;
    return out;
  }

 private:
  std::istream& in_;
  std::uint64_t size_;
  std::uint64_t offset_ = 0;
};

// Inclusive at both ends: with lo 1 and hi 64, the value 64 passes and 65 fails.
std::expected<void, std::string> within(std::string_view name, std::int32_t value, std::int32_t lo, std::int32_t hi) {
  if (value < lo || value > hi) return Fault(fmt::format("{} is {}, outside {} to {}", name, value, lo, hi));
  return {};
}

std::expected<void, std::string> check_header(const Header& h) {
  // n_vocab must be exactly one of the three known sizes, not merely within a range.
  if (std::find(kVocabSizes.begin(), kVocabSizes.end(), h.n_vocab) == kVocabSizes.end()) {
    return Fault(fmt::format("n_vocab is {}, which no Whisper vocabulary has", h.n_vocab));
  }
  if (h.n_audio_ctx != kAudioCtx) return Fault(fmt::format("n_audio_ctx is {}, not {}", h.n_audio_ctx, kAudioCtx));
  if (h.n_text_ctx != kTextCtx) return Fault(fmt::format("n_text_ctx is {}, not {}", h.n_text_ctx, kTextCtx));
  // Checked in table order; the first value out of range is the one reported.
  const struct {
    std::string_view name;
    std::int32_t value, lo, hi;
  } bounds[] = {
      {"n_audio_state", h.n_audio_state, 1, kMaxState}, {"n_audio_head", h.n_audio_head, 1, kMaxHeads},
      {"n_audio_layer", h.n_audio_layer, 1, kMaxLayers}, {"n_text_state", h.n_text_state, 1, kMaxState},
      {"n_text_head", h.n_text_head, 1, kMaxHeads},     {"n_text_layer", h.n_text_layer, 1, kMaxLayers},
      {"n_mels", h.n_mels, 1, kMaxMels},
  };
  for (const auto& b : bounds) {
    if (auto ok = within(b.name, b.value, b.lo, b.hi); !ok) return ok;
  }
  // expected_tensors sizes every tensor from n_audio_state alone, so the two states must agree.
  if (h.n_text_state != h.n_audio_state) {
    return Fault(fmt::format("n_text_state {} differs from n_audio_state {}", h.n_text_state, h.n_audio_state));
  }
  // The modulo can only run after the loop above has ensured both head counts are at least 1.
  // Example: a state of 384 with 6 heads passes; with 5 heads it fails.
  if (h.n_audio_state % h.n_audio_head != 0 || h.n_text_state % h.n_text_head != 0) {
    return Fault(fmt::format("a state of {} does not split into {} and {} heads", h.n_audio_state, h.n_audio_head,
                             h.n_text_head));
  }
  // A negative ftype is refused before the remainder is taken, because % of a negative number
  // gives a negative remainder in C++. The remainder is the weight type; the part above it carries
  // ggml's quantization version.
  if (h.ftype < 0 || !known_ftype(h.ftype % GGML_QNT_VERSION_FACTOR)) {
    return Fault(fmt::format("unknown ftype {}", h.ftype));
  }
  return {};
}

// One entry per tensor name the loader expects. check_tensor uses `seen` to refuse a second
// record, and check_model uses it to find tensors that never appeared.
struct Expected {
  ggml_type type;
  Shape shape;
  bool seen = false;
};

// The tensors whisper.cpp makes for this header, by name, as its loader
// names and shapes them.
std::map<std::string, Expected> expected_tensors(const Header& h) {
  // Matrices take the file's weight type. Biases, norms and positional embeddings are always F32,
  // and the convolution kernels are F32 only in an all-F32 file, F16 otherwise.
  const ggml_type wtype = ggml_ftype_to_ggml_type(static_cast<ggml_ftype>(h.ftype % GGML_QNT_VERSION_FACTOR));
  const ggml_type vtype = wtype == GGML_TYPE_F32 ? GGML_TYPE_F32 : GGML_TYPE_F16;  // the convolutions
  // One width serves the encoder and the decoder, which check_header has made equal.
  const std::int64_t s = h.n_audio_state;
  std::map<std::string, Expected> out;
  const auto add = [&](std::string name, ggml_type type, Shape shape) { out.emplace(std::move(name), Expected{type, shape}); };
  // Adds one transformer block: its MLP and self-attention, plus cross-attention when `cross` is
  // set. The key projection has no bias entry.
  const auto block = [&](const std::string& prefix, bool cross) {
    add(prefix + "mlp_ln.weight", GGML_TYPE_F32, {s, 1, 1, 1});
    add(prefix + "mlp_ln.bias", GGML_TYPE_F32, {s, 1, 1, 1});
    add(prefix + "mlp.0.weight", wtype, {s, 4 * s, 1, 1});
    add(prefix + "mlp.0.bias", GGML_TYPE_F32, {4 * s, 1, 1, 1});
    add(prefix + "mlp.2.weight", wtype, {4 * s, s, 1, 1});
    add(prefix + "mlp.2.bias", GGML_TYPE_F32, {s, 1, 1, 1});
    // Encoder blocks stop at cross_attn. An encoder block adds 15 tensors and a decoder block 24,
    // so with 4 layers each the map holds 7 + 60 + 4 + 96 = 167 names.
    for (const std::string attn : {"attn", "cross_attn"}) {
      if (attn == "cross_attn" && !cross) break;
      add(prefix + attn + "_ln.weight", GGML_TYPE_F32, {s, 1, 1, 1});
      add(prefix + attn + "_ln.bias", GGML_TYPE_F32, {s, 1, 1, 1});
      add(prefix + attn + ".query.weight", wtype, {s, s, 1, 1});
      add(prefix + attn + ".query.bias", GGML_TYPE_F32, {s, 1, 1, 1});
      add(prefix + attn + ".key.weight", wtype, {s, s, 1, 1});
      add(prefix + attn + ".value.weight", wtype, {s, s, 1, 1});
      add(prefix + attn + ".value.bias", GGML_TYPE_F32, {s, 1, 1, 1});
      add(prefix + attn + ".out.weight", wtype, {s, s, 1, 1});
      add(prefix + attn + ".out.bias", GGML_TYPE_F32, {s, 1, 1, 1});
    }
  };
  add("encoder.positional_embedding", GGML_TYPE_F32, {s, h.n_audio_ctx, 1, 1});
  // Innermost dimension first: 3-wide kernels over n_mels input channels into s outputs.
  add("encoder.conv1.weight", vtype, {3, h.n_mels, s, 1});
  add("encoder.conv1.bias", GGML_TYPE_F32, {1, s, 1, 1});
  add("encoder.conv2.weight", vtype, {3, s, s, 1});
  add("encoder.conv2.bias", GGML_TYPE_F32, {1, s, 1, 1});
  add("encoder.ln_post.weight", GGML_TYPE_F32, {s, 1, 1, 1});
  add("encoder.ln_post.bias", GGML_TYPE_F32, {s, 1, 1, 1});
  for (std::int32_t i = 0; i < h.n_audio_layer; ++i) block(fmt::format("encoder.blocks.{}.", i), false);
  add("decoder.positional_embedding", GGML_TYPE_F32, {s, h.n_text_ctx, 1, 1});
  add("decoder.token_embedding.weight", wtype, {s, h.n_vocab, 1, 1});
  add("decoder.ln.weight", GGML_TYPE_F32, {s, 1, 1, 1});
  add("decoder.ln.bias", GGML_TYPE_F32, {s, 1, 1, 1});
  for (std::int32_t i = 0; i < h.n_text_layer; ++i) block(fmt::format("decoder.blocks.{}.", i), true);
  return out;
}

std::string shape_text(const Shape& shape) {
  return fmt::format("[{}, {}, {}, {}]", shape[0], shape[1], shape[2], shape[3]);
}

// One tensor record: its dimensions, name and type, then its data.
std::expected<void, std::string> check_tensor(Reader& r, std::map<std::string, Expected>& tensors) {
  // Kept for messages, so a malformed or unknown record can be located by the byte where it
  // starts.
  const std::uint64_t start = r.offset();
  const auto n_dims = r.read<std::int32_t>("a tensor's record");
  if (!n_dims) return Fault(n_dims.error());
  const auto length = r.read<std::int32_t>("a tensor's record");
  if (!length) return Fault(length.error());
  const auto ttype = r.read<std::int32_t>("a tensor's record");
  if (!ttype) return Fault(ttype.error());
  // Rank and name length are bounded before either is used, which keeps the shape index within 0
  // to 3 and the name allocation within 64 bytes.
  if (*n_dims < 1 || *n_dims > 4) return Fault(fmt::format("the tensor at byte {} has {} dimensions", start, *n_dims));
  if (*length < 1 || *length > kMaxNameLength) {
    return Fault(fmt::format("the tensor at byte {} has a name of {} bytes", start, *length));
  }
  Shape shape{1, 1, 1, 1};
  // Unlisted dimensions stay 1, as in expected_tensors, so a record that lists trailing 1s still
  // compares equal.
  for (std::int32_t i = 0; i < *n_dims; ++i) {
    const auto d = r.read<std::int32_t>("a tensor's dimensions");
    if (!d) return Fault(d.error());
    shape[static_cast<std::size_t>(i)] = *d;
  }
  const auto name = r.text(static_cast<std::uint64_t>(*length), "a tensor's name");
  if (!name) return Fault(name.error());
  const auto found = tensors.find(*name);
  if (found == tensors.end()) return Fault(fmt::format("unknown tensor at byte {}", start));
  Expected& want = found->second;
  if (want.seen) return Fault(fmt::format("tensor {} appears twice", *name));
  // Marked before the shape check; any mismatch ends the whole check anyway.
  want.seen = true;
  if (shape != want.shape) {
    return Fault(fmt::format("tensor {} is {} where {} is expected", *name, shape_text(shape), shape_text(want.shape)));
  }
  // The loader reads the tensor's size in its own type, and refuses a record
  // whose type gives another size.
  const auto block = static_cast<std::int64_t>(ggml_blck_size(want.type));
  // A row must be a whole number of the type's blocks, or its byte size would not be exact.
  if (block <= 0 || want.shape[0] % block != 0) {
    return Fault(fmt::format("tensor {} has rows that its weight type cannot hold", *name));
  }
  // Computed from the expected type and shape, never from the record, so the number of bytes
  // skipped is fixed by the header.
  const std::uint64_t bytes = ggml_row_size(want.type, want.shape[0]) * static_cast<std::uint64_t>(want.shape[1]) *
                              static_cast<std::uint64_t>(want.shape[2]) * static_cast<std::uint64_t>(want.shape[3]);
  const std::uint64_t elements = static_cast<std::uint64_t>(want.shape[0] * want.shape[1] * want.shape[2] * want.shape[3]);
  // The record's own type must give the same byte count; it is range-checked before the cast.
  // Example: shape [384, 1536] expecting F16 gives 589,824 elements × 2 = 1,179,648 bytes; a
  // record claiming F32 gives 2,359,296 and is refused.
  if (*ttype < 0 || *ttype >= GGML_TYPE_COUNT ||
      elements * ggml_type_size(static_cast<ggml_type>(*ttype)) / static_cast<std::uint64_t>(block) != bytes) {
    return Fault(fmt::format("tensor {} has type {}, which does not fit its size", *name, *ttype));
  }
  // If the file holds fewer than `bytes` bytes, the skip refuses.
  return r.skip(bytes, fmt::format("the data of tensor {}", *name));
}

}  // namespace

std::expected<void, std::string> check_model(std::istream& in, std::uint64_t size) {
  Reader r(in, size);
  // Reads from the stream's current position; `size` counts from there.
  const auto magic = r.read<std::uint32_t>("the magic number");
  if (!magic) return Fault(magic.error());
  if (*magic != GGML_FILE_MAGIC) return Fault(std::string("not a ggml model file"));

  // Read as one array and then named, in the order Header declares its fields.
  std::array<std::int32_t, 11> numbers{};
  for (std::int32_t& n : numbers) {
    const auto value = r.read<std::int32_t>("the header");
    if (!value) return Fault(value.error());
    n = *value;
  }
  const Header h{numbers[0], numbers[1], numbers[2], numbers[3], numbers[4], numbers[5],
                 numbers[6], numbers[7], numbers[8], numbers[9], numbers[10]};
  if (auto ok = check_header(h); !ok) return ok;

  const auto n_mel = r.read<std::int32_t>("the mel filters");
  if (!n_mel) return Fault(n_mel.error());
  const auto n_fft = r.read<std::int32_t>("the mel filters");
  if (!n_fft) return Fault(n_fft.error());
  if (*n_mel != h.n_mels || *n_fft != kFftBins) {
    return Fault(fmt::format("the mel filters are {} × {}, not {} × {}", *n_mel, *n_fft, h.n_mels, kFftBins));
  }
  // The table holds n_mels × 201 floats of 4 bytes each; with 80 mels that is 64,320 bytes
  // skipped.
  if (auto ok = r.skip(std::uint64_t{4} * static_cast<std::uint64_t>(h.n_mels) * kFftBins, "the mel filters"); !ok) {
    return ok;
  }

  const auto tokens = r.read<std::int32_t>("the vocabulary");
  if (!tokens) return Fault(tokens.error());
  // The count may be anything from 0 to n_vocab. Each token is a 32-bit length followed by that
  // many bytes, skipped without being read into memory.
  if (auto ok = within("the vocabulary's token count", *tokens, 0, h.n_vocab); !ok) return ok;
  for (std::int32_t i = 0; i < *tokens; ++i) {
    const auto length = r.read<std::uint32_t>("the vocabulary");
    if (!length) return Fault(length.error());
    if (auto ok = r.skip(*length, fmt::format("token {}", i)); !ok) return ok;
  }

  std::map<std::string, Expected> tensors = expected_tensors(h);
  // Every remaining byte must belong to a tensor record; leftovers that do not form one fail as a
  // short read or as an unknown tensor.
  while (r.left() > 0) {
    if (auto ok = check_tensor(r, tensors); !ok) return ok;
  }
  // The map is ordered by name, so the missing tensor reported is the first by name.
  for (const auto& [name, want] : tensors) {
    if (!want.seen) return Fault(fmt::format("tensor {} is missing", name));
  }
  return {};
}

std::expected<void, std::string> check_model_bytes(std::string_view bytes) {
  // The span stream reads the caller's bytes where they lie; the whole view is the size.
  std::ispanstream in(std::span<const char>(bytes.data(), bytes.size()));
  return check_model(in, bytes.size());
}

}  // namespace trovik
