/*
 * Builds damaged copies of a generated tiny whisper model and checks that check_model_bytes
 * accepts the good bytes and refuses each copy with a message that begins as expected. damages()
 * lists each damage as a name, a function that edits a copy of the bytes in place, and the
 * expected start of the refusal. The offsets it edits come from the fixed layout constants and
 * from first_tensor, which walks the vocabulary. The second test writes each copy to disk and
 * loads it through Transcriber. Transcriber must report the same check text, keep no model loaded,
 * and still load the good model afterwards.
 */
#include "src/voice/model_check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <limits>

#include "src/voice/transcriber.h"
#include "tests/src/voice/voice_testing.h"
#include "tests/support/tiny_model.h"

namespace trovik {
namespace {

using testing::ScratchDir;
using testing::read_file;

// Stores the low 32 bits of value in host byte order at offset, so -1 becomes four 0xff bytes and
// INT32_MAX keeps its value; offset plus 4 must lie within bytes.
void put_i32(std::string& bytes, std::size_t offset, std::int64_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  std::memcpy(bytes.data() + offset, &v, 4);
}

// Reads four bytes at offset as a host-order int32; the caller keeps offset plus 4 within bytes.
std::int32_t get_i32(const std::string& bytes, std::size_t offset) {
  std::int32_t v = 0;
  std::memcpy(&v, bytes.data() + offset, 4);
  return v;
}

// The tiny model's layout: magic, eleven header numbers, 80 × 201 mel
// filters, the vocabulary, then the tensors.
constexpr std::size_t kHeader = 4;
// The filters start after the 4-byte magic and eleven 4-byte numbers: 4 + 11 × 4 = 48.
constexpr std::size_t kFilters = 48;
// Past the filters' two 4-byte dimensions and their 80 × 201 four-byte values, 48 + 8 + 64,320 =
// 64,376, is where the token count sits.
constexpr std::size_t kVocab = 56 + 80 * 201 * 4;

// Finds the first tensor's offset by skipping the token count, then each token as a 4-byte length
// followed by that many bytes.
std::size_t first_tensor(const std::string& bytes) {
  std::size_t at = kVocab + 4;
  // The length is read as unsigned, so a stored length is added as a byte count; this walk is only
  // run on copies whose vocabulary is still intact.
  for (std::int32_t i = 0, n = get_i32(bytes, kVocab); i < n; ++i) at += 4 + static_cast<std::uint32_t>(get_i32(bytes, at));
  return at;
}

// One way to damage a model: name labels the case, apply edits a copy in place, and reason is the
// prefix the refusal must start with; an empty reason accepts any message.
struct Damage {
  std::string name;
  std::function<void(std::string&)> apply;
  std::string reason;  // how the refusal begins
};

// Each of the eleven header numbers is set to zero, INT32_MAX and -1 in turn, followed by single
// edits to the filters, the vocabulary and the first tensor, appended bytes, and truncations.
std::vector<Damage> damages() {
  std::vector<Damage> out;
  const char* fields[] = {"n_vocab", "n_audio_ctx", "n_audio_state", "n_audio_head", "n_audio_layer", "n_text_ctx",
                          "n_text_state", "n_text_head", "n_text_layer", "n_mels", "ftype"};
  for (std::size_t i = 0; i < 11; ++i) {
    for (const std::int64_t value : {std::int64_t{0}, std::int64_t{std::numeric_limits<std::int32_t>::max()},
                                     std::int64_t{-1}}) {
      // A zero ftype is f32, a type the file's tensors do not have.
      const std::string reason = std::string(fields[i]) == "ftype"
                                     ? (value == 0 ? "tensor " : "unknown ftype")
                                     : std::string(fields[i]) + " is " + std::to_string(static_cast<std::int32_t>(value));
      // Field i lives at kHeader + 4 × i, so n_vocab is at byte 4 and ftype, the eleventh, at byte
      // 44; the reason prints the value as int32, giving "n_vocab is -1" for -1.
      out.push_back({std::string(fields[i]) + "=" + std::to_string(value),
                     [i, value](std::string& b) { put_i32(b, kHeader + 4 * i, value); }, reason});
    }
  }
  // Byte 16 is the fourth header number, n_audio_head; 3 heads cannot divide the tiny model's
  // state of 64, as the reason says.
  out.push_back({"heads that do not divide the state", [](std::string& b) { put_i32(b, kHeader + 12, 3); },
                 "a state of 64 does not split"});
  // The second filter dimension follows the first at byte 48, so 201 becomes 200.
  out.push_back({"mel filters of another size", [](std::string& b) { put_i32(b, kFilters + 4, 200); },
                 "the mel filters are 80 × 200"});
  out.push_back({"a token count past the vocabulary", [](std::string& b) { put_i32(b, kVocab, 60'000); },
                 "the vocabulary's token count is 60000"});
  // The first token's length, right after the token count, becomes about four billion, far beyond
  // the file's size.
  out.push_back({"a token length past the end", [](std::string& b) { put_i32(b, kVocab + 4, 0xfffffff0); },
                 "token 0 at byte"});
  // Offsets from the first tensor's start: +0 is its dimension count, +4 its name length, +8 its
  // type and +12 its first dimension, as the reasons of these cases show.
  out.push_back({"a tensor of five dimensions", [](std::string& b) { put_i32(b, first_tensor(b), 5); },
                 "the tensor at byte"});
  out.push_back({"a tensor name of no bytes", [](std::string& b) { put_i32(b, first_tensor(b) + 4, 0); },
                 "the tensor at byte"});
  out.push_back({"a tensor of another type", [](std::string& b) { put_i32(b, first_tensor(b) + 8, 1); },
                 "tensor encoder.positional_embedding has type 1"});
  out.push_back({"a tensor of an unknown type", [](std::string& b) { put_i32(b, first_tensor(b) + 8, 4'000); },
                 "tensor encoder.positional_embedding has type 4000"});
  out.push_back({"a tensor of another shape", [](std::string& b) { put_i32(b, first_tensor(b) + 12, 65); },
                 "tensor encoder.positional_embedding is [65, 1500, 1, 1]"});
  // Overwrites a byte at offset 20 from the first tensor, inside its name, so the name no longer
  // matches a known tensor.
  out.push_back({"an unknown tensor name", [](std::string& b) { b[first_tensor(b) + 20] = 'X'; },
                 "unknown tensor at byte"});
  out.push_back({"stray bytes at the end", [](std::string& b) { b += "junk"; }, "the file ends inside"});
  // A file of those four letters and nothing else is refused as not a model, rather than as a file
  // cut short.
  out.push_back({"a file of the four letters", [](std::string& b) { b = "ggml"; }, "not a ggml model file"});
  out.push_back({"an empty file", [](std::string& b) { b.clear(); }, "the file ends inside the magic"});
  // Cuts inside the magic, inside the header, right before the filters, right before the token
  // count and inside the vocabulary; their reasons are empty, so any refusal passes.
  for (const std::size_t keep : {std::size_t{3}, std::size_t{30}, kFilters, kVocab, kVocab + 1'000}) {
    out.push_back({"cut to " + std::to_string(keep), [keep](std::string& b) { b.resize(keep); }, ""});
  }
  // Cutting exactly at the first tensor leaves every tensor absent, and the refusal names a
  // missing one.
  out.push_back({"cut before the tensors", [](std::string& b) { b.resize(first_tensor(b)); },
                 "tensor decoder.blocks.0.attn.key.weight is missing"});
  // Dropping only the last byte must still be caught inside the final tensor's data.
  out.push_back({"cut in the last tensor", [](std::string& b) { b.resize(b.size() - 1); }, "the data of tensor"});
  out.push_back({"cut in the middle", [](std::string& b) { b.resize(b.size() / 2); }, ""});
  return out;
}

class ModelCheck : public ::testing::Test {
 protected:
  // Writes the tiny model and keeps its bytes, so each case edits a fresh copy of good_.
  void SetUp() override {
    ASSERT_TRUE(testing::write_tiny_model(model_));
    good_ = read_file(model_);
  }
  ScratchDir dir_;
  std::filesystem::path model_ = dir_ / "ggml-tiny-test.en.bin";
  std::string good_;
};

TEST_F(ModelCheck, TheTestModelPassesAndEveryDamagedCopyIsRefused) {
  ASSERT_TRUE(check_model_bytes(good_)) << check_model_bytes(good_).error();
  for (const Damage& d : damages()) {
    std::string bytes = good_;
    d.apply(bytes);
    const auto checked = check_model_bytes(bytes);
    ASSERT_FALSE(checked) << d.name;
    // starts_with lets reasons that go on to give byte offsets be matched by their fixed start.
    EXPECT_TRUE(checked.error().starts_with(d.reason)) << d.name << ": " << checked.error();
  }
}

// Through the transcriber: no damaged copy reaches whisper.cpp, each is
// refused with the reason, and a good model loads afterwards. The reason is
// the check's own text, which only the check before whisper.cpp gives; how
// soon it comes is the machine's affair (under the thread checker on a busy
// processor the check alone can take a second).
TEST_F(ModelCheck, TheTranscriberRefusesDamagedCopiesAndThenLoadsAGoodModel) {
  Transcriber transcriber;
  const std::filesystem::path copy = dir_ / "damaged.bin";
  for (const Damage& d : damages()) {
    std::string bytes = good_;
    d.apply(bytes);
    // Each case overwrites the same file, truncating whatever the previous case left.
    std::ofstream(copy, std::ios::binary | std::ios::trunc) << bytes;
    // 16,000 zero samples: one second of silence at the 16,000 samples a second that the hear
    // events count by.
    const TranscribeResult result = transcriber.transcribe({copy, std::vector<float>(16'000, 0.0f), "", {}});
    ASSERT_FALSE(result) << d.name;
    // The transcriber's message is its load prefix plus the check's own text for these bytes, so
    // the check runs before the model is handed on.
    EXPECT_EQ(result.error(), "could not load " + copy.string() + ": " + check_model_bytes(bytes).error()) << d.name;
    // A refused file leaves no model loaded.
    EXPECT_EQ(transcriber.loaded_model(), nullptr) << d.name;
  }
  // After every refusal, the same Transcriber still loads and runs the good model.
  const TranscribeResult good = transcriber.transcribe({model_, std::vector<float>(16'000, 0.0f), "", {}});
  EXPECT_TRUE(good) << good.error();
}

}  // namespace
}  // namespace trovik
