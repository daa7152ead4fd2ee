#pragma once
// One set of multiplexer threads, the worker and the event subscriber, with
// their shared state. The handle stops and joins both when it goes away (or
// when the worker's request queue loses its last sender).

#include <filesystem>
#include <thread>

#include "src/base/wake.h"
#include "src/tavro/messages.h"
#include "src/tavro/options.h"
#include "src/tavro/shared.h"

namespace trovik {

class TavroThreads {
 public:
  TavroThreads() = default;
  TavroThreads(TavroThreads&&) noexcept = default;
  TavroThreads& operator=(TavroThreads&& o) noexcept {
    stop();
    shared_ = std::move(o.shared_);
    worker_ = std::move(o.worker_);
    events_ = std::move(o.events_);
    return *this;
  }
  ~TavroThreads() { stop(); }

  // Starts the worker on `requests` and the subscriber, both posting to
  // copies of `updates`, with a fresh shared state.
  [[nodiscard]] static TavroThreads start(const std::filesystem::path& socket_path, TavroRequestReceiver requests,
                                          const TavroUpdateSender& updates, WakeUi wake_ui,
                                          TavroOptions options = {});

  [[nodiscard]] const TavroSharedPtr& shared() const { return shared_; }
  [[nodiscard]] bool running() const { return worker_.joinable() || events_.joinable(); }

  // Asks both threads to stop and waits for them. A stop ends a call in
  // flight at once (its socket is shut down), so this never waits for one.
  void stop();

 private:
  TavroSharedPtr shared_;
  std::jthread worker_;
  std::jthread events_;
};

}  // namespace trovik
