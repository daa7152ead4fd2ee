/*
 * Downloads one speech model through libcurl's multi interface, so the loop can wait on the
 * network and still notice a cancel or a deadline. Body bytes flow through on_body into a
 * Transfer, which creates the part file on the first byte, hashes and writes each chunk and
 * publishes the count in DownloadControl; on_header records when the server first answered.
 * fetch_model drives the loop, decides between the ways it can end, and puts the part file in
 * place only when the digest matches the model's. ModelDownload::start runs fetch_model on its own
 * thread through download_model, and its destructor cancels and joins that thread.
 */
#include "src/voice/model_download.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <system_error>
#include <openssl/evp.h>

#include <chrono>
#include <optional>
#include <system_error>

#include "core/base/path_text.h"
#include "src/platform/file_io.h"
#include "src/platform/paths.h"
#include "src/voice/part_file.h"

namespace trovik {

namespace {

using Clock = std::chrono::steady_clock;

void init_curl() {
  static std::once_flag once;
  // call_once makes curl's global setup happen once per process, before any handle is made, even
  // when several downloads start together.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Sha256 {
  Sha256() : ctx(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr); }
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  ~Sha256() { EVP_MD_CTX_free(ctx); }
  void update(const char* data, std::size_t n) { EVP_DigestUpdate(ctx, data, n); }
  // Finalizes the context, so it is meant to be called once. It gives two lower-case hex digits
  // per byte, the same form as SpeechModel::sha256.
  std::string hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx, digest, &len);
    std::string out;
    for (unsigned int i = 0; i < len; ++i) out += fmt::format("{:02x}", digest[i]);
    return out;
  }
  EVP_MD_CTX* ctx;
};

// The state of one transfer, shared with curl's callbacks.
struct Transfer {
  // References into fetch_model's arguments, which outlive the Transfer because it lives on that
  // function's stack.
  const std::filesystem::path& target;
  const SpeechModel& model;
  DownloadControl& control;
  std::optional<PartFile> part;
  Sha256 digest;
  std::uint64_t total = 0;
  std::optional<Clock::time_point> headers_at;
  // Set by a callback before it returns 0, so the caller reports this reason instead of curl's
  // generic write error.
  std::optional<std::string> failure;  // the answer, once a callback has decided it

  // The part file exists from the first body byte on (a refused request never
  // makes one).
  bool ensure_part() {
    if (part) return true;
    auto created = PartFile::create(PartFile::name_for(target));
    if (!created) {
      failure = created.error();
      return false;
    }
    part.emplace(std::move(*created));
    return true;
  }
};

// Returning anything but n makes curl abort the transfer. The cancel, a failed part-file write and
// an oversized body each return 0. Curl passes a size of 1, so n is the byte count.
size_t on_body(char* data, size_t, size_t n, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  if (t.control.cancel.load()) return 0;  // stops the transfer at once
  if (!t.ensure_part()) return 0;
  t.digest.update(data, n);
  if (auto written = t.part->write(std::string_view(data, n)); !written) {
    t.failure = written.error();
    return 0;
  }
  t.total += n;
  // Relaxed is enough: progress is only a figure for display, and no other data is published
  // through it.
  t.control.progress.store(t.total, std::memory_order_relaxed);
  // The size limit set on the handle applies only when the server announces a length; this catches
  // a body that has none or runs on. For the tiny model, byte 77,704,716 stops it.
  if (t.total > t.model.size) {
    t.failure = "download is bigger than the model should be";
    return 0;
  }
  return n;
}

size_t on_header(char*, size_t, size_t n, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  // Header lines arrive one per call and again after redirects; only the first is recorded, which
  // ends the headers deadline and starts the body clock.
  if (!t.headers_at) t.headers_at = Clock::now();
  return n;
}

struct CurlEasy {
  CURL* handle = curl_easy_init();
  ~CurlEasy() {
    if (handle) curl_easy_cleanup(handle);
  }
};
struct CurlMulti {
  CURLM* handle = curl_multi_init();
  ~CurlMulti() {
    if (handle) curl_multi_cleanup(handle);
  }
};

}  // namespace

// The flag is set before the wakeup, so the thread either sees it in its loop condition or is
// woken out of curl_multi_poll to see it; the lock keeps multi_ from changing in the meantime.
void DownloadControl::request_cancel() {
  cancel.store(true);
  std::lock_guard lock(lock_);
  if (multi_) curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

void DownloadControl::attach(void* multi) {
  std::lock_guard lock(lock_);
  multi_ = multi;
}

void DownloadControl::detach() {
  std::lock_guard lock(lock_);
  multi_ = nullptr;
}

std::string model_url(std::string_view base, const SpeechModel& model) {
  return fmt::format("{}/whisper.cpp/resolve/main/{}", base, model.name);
}

std::filesystem::path model_target(const SpeechModel& model) {
  return platform::data_dir() / "models" / std::string(model.name);
}

DownloadResult fetch_model(const std::filesystem::path& target, const SpeechModel& model, const std::string& url,
                           DownloadControl& control, const DownloadLimits& limits) {
  const std::filesystem::path folder = target.parent_path();
  if (auto made = platform::create_private_dirs(folder); !made) {
    return std::unexpected(fmt::format("{}: {}", path_text(folder), made.error()));
  }
  // Leftover part files from earlier runs are swept before a new one can be created.
  if (auto swept = PartFile::remove_stale(folder); !swept) return std::unexpected(swept.error());

  init_curl();
  CurlEasy easy;
  CurlMulti multi;
  if (!easy.handle || !multi.handle) return std::unexpected(std::string("download failed: out of memory"));
  Transfer t{target, model, control, {}, {}, 0, {}, {}};
  // Curl fills this with its detailed message; when it stays empty, the generic text for the code
  // is used instead.
  char error[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(easy.handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy.handle, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(easy.handle, CURLOPT_FOLLOWLOCATION, 1L);
  // Redirects are followed, but both the first request and any redirect may only use https or
  // http.
  curl_easy_setopt(easy.handle, CURLOPT_PROTOCOLS_STR, "https,http");
  curl_easy_setopt(easy.handle, CURLOPT_REDIR_PROTOCOLS_STR, "https,http");
  // An HTTP error status fails the transfer instead of writing the error page as model data.
  // NOSIGNAL keeps curl's timeouts from relying on signals in this worker thread.
  curl_easy_setopt(easy.handle, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(easy.handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy.handle, CURLOPT_CONNECTTIMEOUT, limits.connect_secs);
  // With the defaults, fewer than 1024 bytes a second for 60 s aborts the transfer as stalled.
  curl_easy_setopt(easy.handle, CURLOPT_LOW_SPEED_LIMIT, limits.slow_bytes_per_sec);
  curl_easy_setopt(easy.handle, CURLOPT_LOW_SPEED_TIME, limits.slow_secs);
  // A server that announces more than the model's size is refused before
  // anything is written.
  curl_easy_setopt(easy.handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(model.size));
  curl_easy_setopt(easy.handle, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(easy.handle, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(easy.handle, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(easy.handle, CURLOPT_HEADERDATA, &t);
  curl_multi_add_handle(multi.handle, easy.handle);
  // Attached only after the easy handle has been added, so a cancel from now on can wake the loop.
  control.attach(multi.handle);

  const Clock::time_point start = Clock::now();
  // With the defaults, the server has 20 + 30 = 50 s from the start to send its first header.
  const auto headers_deadline = start + std::chrono::seconds(limits.connect_secs + limits.headers_secs);
  // Counted from the first header. For the tiny model: 77,704,715 / 65,536 = 1,185 (integer
  // division), plus 60 gives 1,245 s.
  const auto body_time = std::chrono::seconds(DownloadLimits::body_secs(model.size));
  std::optional<CURLcode> done;
  std::optional<std::string> timed_out;
  while (!done && !control.cancel.load()) {
    int running = 0;
    if (curl_multi_perform(multi.handle, &running) != CURLM_OK) break;
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi.handle, &queued)) {
      if (msg->msg == CURLMSG_DONE) done = msg->data.result;
    }
    if (done || running == 0) break;
    const Clock::time_point now = Clock::now();
    if (!t.headers_at && now > headers_deadline) {
      timed_out = fmt::format("no answer within {} s", limits.connect_secs + limits.headers_secs);
      break;
    }
    if (t.headers_at && now > *t.headers_at + body_time) {
      timed_out = fmt::format("the model did not arrive within {} s", body_time.count());
      break;
    }
    // Waits at most 1 s, so a deadline is noticed within about a second; curl_multi_wakeup from
    // request_cancel ends the wait early.
    curl_multi_poll(multi.handle, nullptr, 0, 1000, nullptr);
  }
  // Detached before the handles are destroyed at the end of this scope, so request_cancel never
  // wakes a freed multi handle.
  control.detach();
  curl_multi_remove_handle(multi.handle, easy.handle);

  // The part file (if any) is deleted by its destructor on every early answer.
  if (control.cancel.load()) return std::unexpected(std::string("download cancelled"));
  if (t.failure) return std::unexpected(*t.failure);
  if (timed_out) return std::unexpected(fmt::format("download failed: {}", *timed_out));
  if (!done) return std::unexpected(std::string("download failed: the transfer stopped"));
  if (*done == CURLE_FILESIZE_EXCEEDED) return std::unexpected(std::string("download is bigger than the model should be"));
  if (*done != CURLE_OK) {
    return std::unexpected(fmt::format("download failed: {}", error[0] ? error : curl_easy_strerror(*done)));
  }

  if (!t.ensure_part()) return std::unexpected(*t.failure);  // an empty body still gets checked
  // Compares the digest of every body byte written, in order, with the model's known value.
  if (t.digest.hex() != model.sha256) {
    return std::unexpected(fmt::format("{} failed its sha256 check; not kept", model.name));
  }
  return t.part->put_in_place(target);
}

// The send's result is ignored, since the receiver may already be gone; the wake comes after the
// send so the GUI finds the result waiting.
void download_model(Sender<DownloadResult> result, std::filesystem::path target, SpeechModel model, std::string url,
                    std::shared_ptr<DownloadControl> control, WakeUi wake, DownloadLimits limits) {
  (void)result.send(fetch_model(target, model, url, *control, limits));
  if (wake) wake();
}

// The constructor is private, hence the plain new. `failed` keeps a copy of the sender because tx
// is moved into the thread's arguments.
std::unique_ptr<ModelDownload> ModelDownload::start(std::filesystem::path target, const SpeechModel& model,
                                                    std::string url, WakeUi wake, const DownloadLimits& limits) {
  std::unique_ptr<ModelDownload> download(new ModelDownload());
  auto [tx, rx] = make_channel<DownloadResult>();
  download->result = std::move(rx);
  download->path = target;
  download->model = model;
  download->control = std::make_shared<DownloadControl>();
  // Without a thread the download ends at once with the reason, which the
  // controller shows like any other failed download.
  Sender<DownloadResult> failed = tx;
  try {
    download->thread_ = std::thread(download_model, std::move(tx), std::move(target), model, std::move(url),
                                    download->control, std::move(wake), limits);
  } catch (const std::system_error& e) {
    (void)failed.send(std::unexpected(fmt::format("the download could not start: {}", e.what())));
  }
  return download;
}

// The cancel wakes any wait in curl, so the thread leaves its loop promptly and the join does not
// stall.
ModelDownload::~ModelDownload() {
  control->request_cancel();
  if (thread_.joinable()) thread_.join();
}

}  // namespace trovik
