/*
 * Turns 16 kHz mono samples into text with whisper.cpp, keeping one loaded model context between
 * requests. transcribe times and logs each call around decode. decode reloads the model only when
 * the requested path differs component-wise from the held one, and it remembers a failed load by
 * path, size and modification time so that an unchanged file is not retried. Each decode makes a
 * fresh whisper state, pads short takes, and joins the trimmed segment texts. run_transcriber
 * serves a channel of requests in order, letting a gone receiver abort the running decode.
 */
#include "src/voice/transcriber.h"

#include <fmt/format.h>
#include <whisper.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <fstream>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include "core/base/path_text.h"
#include "core/base/text.h"
#include "core/base/utf8.h"
#include "src/base/dev_log.h"
#include "src/platform/cpu_load.h"
#include "src/voice/model_check.h"

namespace trovik {

namespace {

// Below 1.1 s whisper.cpp does not decode reliably; shorter takes are padded
// with silence.
constexpr std::size_t kMinDecodeSamples = 17'600;

// Discards every library log line.
void drop_log_message(ggml_log_level, const char*, void*) {}

// The libraries would print to standard error otherwise.
void silence_libraries() {
  // call_once installs the sinks once even when several Transcribers run on different threads.
  static std::once_flag once;
  std::call_once(once, [] {
    whisper_log_set(drop_log_message, nullptr);
    ggml_log_set(drop_log_message, nullptr);
  });
}

// Frees the per-decode state when the unique_ptr that owns it leaves scope, including on early
// returns.
struct StateFree {
  void operator()(whisper_state* state) const { whisper_free_state(state); }
};

Json model_name_json(const std::filesystem::path& model) {
  const std::filesystem::path name = model.filename();
  // A path with no filename part, such as one ending in a separator, logs as null.
  if (name.empty()) return nullptr;
  return to_lossy_utf8(name.native());
}

// Paths equal component by component: "a//b/" and "a/b" are one model.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  // Trailing separators give empty elements. Both sides skip them, so "a/b/" and "a/b" end
  // together and compare equal.
  auto i = a.begin(), j = b.begin();
  const auto skip_empty = [](std::filesystem::path::iterator& it, const std::filesystem::path& p) {
    while (it != p.end() && it->empty()) ++it;
  };
  while (true) {
    skip_empty(i, a);
    skip_empty(j, b);
    if (i == a.end() || j == b.end()) return i == a.end() && j == b.end();
    if (*i != *j) return false;
    ++i;
    ++j;
  }
}

// whisper.cpp takes a C string: a path it cannot be handed is refused the way
// the error table words it.
std::optional<std::string> unusable_path(const std::filesystem::path& model) {
  const std::string& native = model.native();
  if (const std::size_t nul = native.find('\0'); nul != std::string::npos) {
    return fmt::format("A null byte was detected in a user-provided string. Index: {}", nul);
  }
  // Any invalid UTF-8 is reported at index 0, whatever its position.
  if (!is_valid_utf8(native)) return std::string("Invalid UTF-8 detected in a string from Whisper. Index: 0.");
  return std::nullopt;
}

std::string full_error_text(int code) {
  // Codes not listed fall to the generic text with the code appended.
  switch (code) {
    case -1:
      return "Failed to calculate the spectrogram for some reason.";
    case 7:
      return "Failed to run the encoder.";
    case 8:
      return "Failed to run the decoder.";
    default:
      return fmt::format("Generic whisper error. Varies depending on the function. Error code: {}", code);
  }
}

constexpr std::string_view kNoContext = "Failed to create a new whisper context.";

long long millis_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// Owns the context of the model held. The context is freed with whisper_free when loaded_ is reset
// or replaced.
struct Transcriber::Loaded {
  struct ContextFree {
    void operator()(whisper_context* ctx) const { whisper_free(ctx); }
  };
  std::filesystem::path path;
  std::unique_ptr<whisper_context, ContextFree> context;
};

// The stamp and message of the last load that returned no context, matched against the next
// request for the same path.
struct Transcriber::FailedLoad {
  std::filesystem::path path;
  std::uintmax_t size = 0;
  std::filesystem::file_time_type modified;
  std::string message;
};

namespace {

// The file's size and time, to tell whether it changed since it failed.
std::optional<std::pair<std::uintmax_t, std::filesystem::file_time_type>> file_stamp(const std::filesystem::path& p) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(p, ec);
  // A file whose size or time cannot be read gets no stamp, and its failures are never cached.
  if (ec) return std::nullopt;
  const std::filesystem::file_time_type modified = std::filesystem::last_write_time(p, ec);
  if (ec) return std::nullopt;
  return std::pair{size, modified};
}

// Why a file that opens is no model whisper.cpp could load safely; a file
// that does not open is left to the library, which says so in its own words.
std::optional<std::string> model_fault(const std::filesystem::path& model) {
  std::ifstream in(model, std::ios::binary);
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(model, ec);
  // An unreadable or unsized file yields no fault here, so the library's own load reports it.
  if (!in || ec) return std::nullopt;
  if (auto checked = check_model(in, size); !checked) return checked.error();
  return std::nullopt;
}

}  // namespace

Transcriber::Transcriber(std::function<int()> threads) : threads_(std::move(threads)) {}
Transcriber::~Transcriber() = default;

// The pointer lives only until a decode with another model resets loaded_.
const std::filesystem::path* Transcriber::loaded_model() const { return loaded_ ? &loaded_->path : nullptr; }

int transcriber_threads(unsigned logical_processors, std::optional<double> idle) {
  constexpr unsigned kMostThreads = 8;
  constexpr int kUncounted = 4;
  if (logical_processors == 0) return kUncounted;
  // Worked cases: 16 processors, 3.8 idle: floor(4.05) = 4, within 1..8, so 4. With 0.5 idle:
  // floor(0.75) = 0, clamped up to 1. With no idle figure, 16 processors give 8.
  const unsigned most = std::min(logical_processors, kMostThreads);
  if (!idle) return static_cast<int>(most);
  const double usable = std::floor(*idle + 0.25);  // 3.8 idle processors serve 4 threads
  return static_cast<int>(std::clamp(usable, 1.0, static_cast<double>(most)));
}

int decode_threads() {
  // Only the processors this thread may run on: the idle ones elsewhere in
  // the machine would not take the decoder's threads.
  const std::vector<unsigned> usable = platform::usable_processors();
  return transcriber_threads(static_cast<unsigned>(usable.size()),
                             platform::idle_processors(usable, std::chrono::milliseconds(100)));
}

const char* model_language(const std::filesystem::path& model) {
  // A plain substring search on the filename: "ggml-base.en.bin" gives "en".
  return model.filename().native().find(".en") != std::string::npos ? "en" : "auto";
}

TranscribeResult Transcriber::transcribe(const TranscribeRequest& request, const std::function<bool()>& abandoned) {
  const auto received = std::chrono::steady_clock::now();
  TranscribeResult result = decode(request, abandoned);
  Json fields = {
      {"model", model_name_json(request.model)},
      {"secs", static_cast<double>(request.samples.size()) / 16'000.0},
      {"ms", millis_since(received)},
      {"error", result ? Json(nullptr) : Json(result.error())},
  };
  dev_log("hear", std::move(fields));
  return result;
}

TranscribeResult Transcriber::decode(const TranscribeRequest& request, const std::function<bool()>& abandoned) {
  std::error_code ec;
  // An is_directory error counts as not a directory, and the request goes on to the file path.
  if (std::filesystem::is_directory(request.model, ec)) {
    return std::unexpected(
        fmt::format("{} is a Moonshine model; build with --features moonshine", path_text(request.model)));
  }
  silence_libraries();

  if (!loaded_ || !same_path(loaded_->path, request.model)) {
    // The old model is dropped before anything else, so a refused or failed load leaves no model
    // held.
    loaded_.reset();
    const auto start = std::chrono::steady_clock::now();
    if (auto refused = unusable_path(request.model)) {
      return std::unexpected(fmt::format("could not load {}: {}", path_text(request.model), *refused));
    }
    const auto stamp = file_stamp(request.model);
    // A cached failure is reused only while path, size and time all match. Any change, or an
    // unreadable stamp, drops the cache and tries again.
    if (failed_ && stamp && same_path(failed_->path, request.model) && failed_->size == stamp->first &&
        failed_->modified == stamp->second) {
      return std::unexpected(failed_->message);
    }
    failed_.reset();
    if (auto fault = model_fault(request.model)) {
      return std::unexpected(fmt::format("could not load {}: {}", path_text(request.model), *fault));
    }
    whisper_context_params params = whisper_context_default_params();
    params.use_gpu = false;
    params.flash_attn = false;
    params.gpu_device = 0;
    params.dtw_token_timestamps = false;
    params.dtw_aheads_preset = WHISPER_AHEADS_NONE;
    params.dtw_mem_size = std::size_t{128} * 1024 * 1024;
    whisper_context* context = nullptr;
    try {
      // Built with the GPU, flash attention and DTW timestamps off, so the load runs on the CPU
      // alone.
      context = whisper_init_from_file_with_params_no_state(request.model.c_str(), params);
    } catch (const std::exception&) {
      context = nullptr;  // a malformed file can make the loader throw
    }
    if (!context) {
      std::string message = fmt::format("could not load {}: {}", path_text(request.model), kNoContext);
      // Cached only when the file could be stamped.
      if (stamp) failed_ = std::make_unique<FailedLoad>(FailedLoad{request.model, stamp->first, stamp->second, message});
      return std::unexpected(std::move(message));
    }
    loaded_ = std::make_unique<Loaded>(
        Loaded{request.model, std::unique_ptr<whisper_context, Loaded::ContextFree>(context)});
    dev_log("model_load", Json{{"model", model_name_json(request.model)}, {"ms", millis_since(start)}});
  }

  // A fresh state per decode, so no decoder state carries from one take to the next.
  std::unique_ptr<whisper_state, StateFree> state(whisper_init_state(loaded_->context.get()));
  if (!state) return std::unexpected(fmt::format("whisper: {}", kNoContext));

  whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
  params.greedy.best_of = 1;
  // A missing or non-positive thread count falls back to 1.
  params.n_threads = threads_ ? std::max(1, threads_()) : 1;
  // No text from earlier decodes is fed into this one.
  params.no_context = true;
  params.suppress_blank = true;
  params.print_special = false;
  params.print_progress = false;
  params.print_realtime = false;
  params.print_timestamps = false;
  params.language = model_language(request.model);
  // A NUL cannot pass through a C string; the prompt goes without it.
  std::string prompt = request.prompt;
  std::erase(prompt, '\0');
  // prompt outlives the whisper call, so its c_str pointer stays valid.
  if (!prompt.empty()) params.initial_prompt = prompt.c_str();
  // A program that closes mid-decode need not wait for the decode to end.
  if (abandoned) {
    // A captureless lambda converts to the C function pointer. It calls the caller's function
    // through the user data.
    params.abort_callback = [](void* data) { return (*static_cast<const std::function<bool()>*>(data))(); };
    // Points at the caller's `abandoned`, which outlives the decode call.
    params.abort_callback_user_data = const_cast<std::function<bool()>*>(&abandoned);
  }

  std::vector<float> samples = request.samples;
  // 17,600 samples is 1.1 s at 16 kHz. A 0.5 s take of 8,000 samples gets 9,600 zeros appended.
  if (samples.size() < kMinDecodeSamples) samples.resize(kMinDecodeSamples, 0.0f);

  int code = 0;
  try {
    code = whisper_full_with_state(loaded_->context.get(), state.get(), params, samples.data(),
                                   static_cast<int>(samples.size()));
  } catch (const std::exception& e) {
    return std::unexpected(fmt::format("whisper: {}", e.what()));
  }
  if (code != 0) return std::unexpected(fmt::format("whisper: {}", full_error_text(code)));

  std::string text;
  bool first = true;
  const int segments = whisper_full_n_segments_from_state(state.get());
  for (int i = 0; i < segments; ++i) {
    const char* segment = whisper_full_get_segment_text_from_state(state.get(), i);
    // A null segment is skipped and adds no separator.
    if (!segment) continue;
    if (!first) text += ' ';
    first = false;
    text += trim(to_lossy_utf8(segment));
  }
  // The final trim removes a separator left beside an empty first or last segment, as in "" then
  // "b".
  return std::string(trim(text));
}

void run_transcriber(Receiver<TranscribeRequest> requests, Sender<TranscribeResult> results, WakeUi wake) {
  Transcriber transcriber;
  while (true) {
    Received<TranscribeRequest> request = requests.recv();
    // An empty receive means every sender is gone, and the thread ends.
    if (!request) return;
    // The decode aborts once nobody holds the results receiver.
    TranscribeResult answer = transcriber.transcribe(*request, [&] { return results.receiver_gone(); });
    (void)results.send(std::move(answer));  // a gone receiver is no reason to stop
    if (wake) wake();
  }
}

}  // namespace trovik
