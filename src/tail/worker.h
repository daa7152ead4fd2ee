#pragma once
// The transcript tail thread: it follows one transcript for every agent the
// main thread names in its newest TailRequest, and sends a TailUpdate for each
// agent whose turns changed, then asks the GUI once to repaint.

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <thread>

#include "src/base/channel.h"
#include "src/base/wake.h"
#include "src/tail/poll.h"

namespace trovik {

struct TailWorkerOptions {
  TranscriptHomes homes = transcript_homes_from_env();
  // How long a pass waits for a request before it polls the files again.
  std::chrono::milliseconds wait{1000};
  // The monotonic clock; empty means the steady clock.
  std::function<TailClock::time_point()> clock;
};

// The thread's tails by pane id, and what they share. Usable without a thread.
class TailSet {
 public:
  explicit TailSet(TranscriptHomes homes) : context_{std::move(homes), {}, {}} {}

  // Follows exactly the request's targets: unnamed panes are dropped with
  // their turns, changed targets are looked up again at the next poll.
  void apply(const TailRequest& request);

  enum class PassEnd { quiet, sent, receiver_gone };
  // Polls every tail and sends an update for each one whose turns changed.
  [[nodiscard]] PassEnd poll(TailClock::time_point now, const Sender<TailUpdate>& updates);

  [[nodiscard]] std::size_t size() const { return tails_.size(); }
  [[nodiscard]] const TailState* find(std::string_view pane_id) const;
  [[nodiscard]] const TailContext& context() const { return context_; }

 private:
  std::map<std::string, TailState, std::less<>> tails_;
  TailContext context_;
};

// The body of the tail thread; returns when the request queue is closed or
// the main thread's end of the update queue is gone.
void run_tail_worker(Receiver<TailRequest> requests, Sender<TailUpdate> updates, WakeUi wake,
                     TailWorkerOptions options = {});

// A running tail thread with the main thread's ends of its two queues. The
// destructor closes the request queue, which ends the thread at once, and
// joins it.
class TailWorker {
 public:
  [[nodiscard]] static TailWorker start(WakeUi wake, TailWorkerOptions options = {});

  TailWorker() = default;
  TailWorker(TailWorker&&) noexcept = default;
  TailWorker& operator=(TailWorker&& other) noexcept;
  ~TailWorker() { stop(); }

  // Queues a new target list; false when the thread has ended.
  bool send(TailRequest request) const;
  // The next update, polled without blocking.
  [[nodiscard]] Received<TailUpdate> try_recv() { return updates_.try_recv(); }
  [[nodiscard]] bool running() const { return thread_.joinable(); }
  void stop();

 private:
  Sender<TailRequest> requests_;
  Receiver<TailUpdate> updates_;
  std::thread thread_;
};

}  // namespace trovik
