#pragma once
// Speech to text on this machine with whisper.cpp, on a thread of its own.
// The thread keeps the last model it loaded, makes a fresh decoding state for
// every utterance and answers each request in order.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/base/channel.h"
#include "src/base/wake.h"

struct whisper_context;

namespace trovik {

struct TranscribeRequest {
  std::filesystem::path model;
  std::vector<float> samples;  // mono, 16,000 a second
  std::string prompt;          // the decoder's initial prompt; may be empty
  std::vector<std::string> words;
};

// The text heard (empty when nothing was recognised), or a message for the user.
using TranscribeResult = std::expected<std::string, std::string>;

// Decoder threads for a process that may use `logical_processors` of which
// `idle` were idle a moment ago: the processors, at most 8. ggml's workers spin while they
// wait for each other, so a thread more than there are idle processors makes
// the whole decode crawl: never more than were idle, at least 1. 4 when the
// processors cannot be counted.
[[nodiscard]] int transcriber_threads(unsigned logical_processors, std::optional<double> idle);

// The threads for a decode starting now: looks at the processors the calling
// thread may run on (its affinity) for a tenth of a second.
[[nodiscard]] int decode_threads();

// Decodes utterances with the model of the last successful load.
class Transcriber {
 public:
  // `threads` says how many threads a decode starting now gets.
  explicit Transcriber(std::function<int()> threads = decode_threads);
  Transcriber(const Transcriber&) = delete;
  Transcriber& operator=(const Transcriber&) = delete;
  ~Transcriber();

  // Writes "model_load" and "hear" to the developer log. A decode stops early
  // once `abandoned` says nobody waits for its answer any more.
  [[nodiscard]] TranscribeResult transcribe(const TranscribeRequest& request,
                                            const std::function<bool()>& abandoned = {});

  // The path of the model held, if any.
  [[nodiscard]] const std::filesystem::path* loaded_model() const;

 private:
  struct Loaded;
  struct FailedLoad;
  [[nodiscard]] TranscribeResult decode(const TranscribeRequest& request, const std::function<bool()>& abandoned);
  std::function<int()> threads_;
  std::unique_ptr<Loaded> loaded_;
  // whisper.cpp keeps the weights' memory of a load that fails part-way, so
  // an unchanged file that failed is not loaded again: the next request gets
  // the same answer.
  std::unique_ptr<FailedLoad> failed_;
};

// The thread's body: serves requests until every sender is gone, waking the
// GUI after each answer.
void run_transcriber(Receiver<TranscribeRequest> requests, Sender<TranscribeResult> results, WakeUi wake);


// "en" for an English-only model file (".en" in its name), else "auto".
[[nodiscard]] const char* model_language(const std::filesystem::path& model);

}  // namespace trovik
