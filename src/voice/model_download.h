#pragma once
// Fetching a speech model once, over HTTPS, into the models folder: hashed
// while it is written and put in place only when its SHA-256 digest is the
// one we know. One thread per download; cancelling takes effect at once, also
// while the connection is stalled.

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "src/base/channel.h"
#include "src/base/wake.h"

namespace trovik {

struct SpeechModel {
  std::string_view name;
  std::string_view sha256;  // 64 lower-case hexadecimal digits
  std::uint64_t size = 0;   // bytes
  std::uint64_t mb = 0;     // the size shown to the user
  bool offered = true;      // listed in the settings menu
};

inline constexpr std::array<SpeechModel, 3> kSpeechModels{{
    {"ggml-tiny.en.bin", "921e4cf8686fdd993dcd081a5da5b6c365bfde1162e72b08d75ac75289920b1f", 77'704'715, 78, true},
    {"ggml-base.en.bin", "a03779c86df3323075f5e796cb2ce5029f00ec8869eee3fdfb897afe36c6d002", 147'964'211, 148, true},
    {"ggml-small.en.bin", "c6138d6d58ecc8322097e0f987c32f1be8bb0a18532a3f88f734d1bbf9c41e5d", 487'614'201, 488,
     false},
}};

// Where the whisper.cpp models are published.
inline constexpr std::string_view kModelBaseUrl = "https://huggingface.co/ggerganov";

// base + "/whisper.cpp/resolve/main/" + the row's name.
[[nodiscard]] std::string model_url(std::string_view base, const SpeechModel& model);

// The data folder's "models" folder joined with the row's name.
[[nodiscard]] std::filesystem::path model_target(const SpeechModel& model);

// Ok once the verified file is in place, else a message for the user.
using DownloadResult = std::expected<void, std::string>;

// Time limits of one download. The defaults are the product's; tests shorten
// them.
struct DownloadLimits {
  long connect_secs = 20;
  long headers_secs = 30;         // from the request to the response's headers
  long slow_bytes_per_sec = 1024;  // below this for `slow_secs` counts as stalled
  long slow_secs = 60;
  // The whole body: size / 65,536 + 60 s.
  [[nodiscard]] static long body_secs(std::uint64_t size) { return static_cast<long>(size / 65'536 + 60); }
};

// What the download thread and its owner share.
struct DownloadControl {
  std::atomic<std::uint64_t> progress{0};  // bytes written so far
  std::atomic<bool> cancel{false};

  // Sets the cancel flag and wakes the transfer if it is waiting on the
  // network.
  void request_cancel();

  // For the thread: the waiting transfer that request_cancel wakes.
  void attach(void* multi);
  void detach();

 private:
  std::mutex lock_;
  void* multi_ = nullptr;
};

// Runs one download to its end on the calling thread.
[[nodiscard]] DownloadResult fetch_model(const std::filesystem::path& target, const SpeechModel& model,
                                         const std::string& url, DownloadControl& control,
                                         const DownloadLimits& limits = {});

// The thread's body: fetches, sends the one result and wakes the GUI.
void download_model(Sender<DownloadResult> result, std::filesystem::path target, SpeechModel model, std::string url,
                    std::shared_ptr<DownloadControl> control, WakeUi wake, DownloadLimits limits = {});

// One download in progress, owned by the voice state. Dropping it cancels the
// download and waits for its thread, which then ends at once.
class ModelDownload {
 public:
  [[nodiscard]] static std::unique_ptr<ModelDownload> start(std::filesystem::path target, const SpeechModel& model,
                                                            std::string url, WakeUi wake,
                                                            const DownloadLimits& limits = {});
  ModelDownload(const ModelDownload&) = delete;
  ModelDownload& operator=(const ModelDownload&) = delete;
  ~ModelDownload();

  Receiver<DownloadResult> result;
  std::filesystem::path path;
  SpeechModel model;
  std::shared_ptr<DownloadControl> control;

  [[nodiscard]] std::uint64_t progress() const { return control->progress.load(std::memory_order_relaxed); }
  void cancel() { control->request_cancel(); }

 private:
  ModelDownload() = default;
  std::thread thread_;
};

}  // namespace trovik
