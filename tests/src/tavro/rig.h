#pragma once
// Shared pieces of the multiplexer-thread tests: the main thread's end of the
// update queue, which waits with a bounded time-out for the update a test
// expects, and a worker on a test multiplexer.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "src/tavro/context.h"
#include "src/tavro/messages.h"
#include "src/tavro/options.h"
#include "src/tavro/shared.h"
#include "src/tavro/worker.h"
#include "tests/src/tavro/fakes.h"
#include "tests/support/test_mux.h"

namespace trovik::testing {

template <class T>
const T* as(const TavroUpdate& u) {
  return std::get_if<T>(&u.value);
}

// The main thread's end of the update queue, with everything received kept.
class UpdateLog {
 public:
  UpdateLog() {
    auto [tx, rx] = make_channel<TavroUpdate>();
    tx_ = std::move(tx);
    rx_ = std::move(rx);
  }

  [[nodiscard]] const TavroUpdateSender& sender() const { return tx_; }
  [[nodiscard]] WakeUi wake() const {
    return [wakes = wakes_] {
      {
        std::lock_guard lock(wakes->mutex);
        ++wakes->count;
      }
      wakes->changed.notify_all();
    };
  }
  [[nodiscard]] std::size_t wakes() const {
    std::lock_guard lock(wakes_->mutex);
    return wakes_->count;
  }
  // A thread wakes the main thread just after its send: wait for it.
  bool wait_wakes(std::size_t n, std::chrono::milliseconds timeout = kWait) const {
    std::unique_lock lock(wakes_->mutex);
    return wakes_->changed.wait_for(lock, timeout, [&] { return wakes_->count >= n; });
  }

  // The first update of type T that satisfies `pred`, received from now on
  // (earlier ones stay in the history); none after `timeout`.
  template <class T>
  std::optional<T> next(std::function<bool(const T&)> pred = {}, std::chrono::milliseconds timeout = kWait) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      auto got = rx_.recv_for(std::min<std::chrono::steady_clock::duration>(deadline - std::chrono::steady_clock::now(), 50ms));
      if (!got) continue;
      history_.push_back(*got);
      if (const T* v = as<T>(history_.back())) {
        if (!pred || pred(*v)) return *v;
      }
    }
    return std::nullopt;
  }

  std::optional<TavroUpdate::Notice> notice(std::string_view text, std::chrono::milliseconds timeout = kWait) {
    return next<TavroUpdate::Notice>([text](const auto& n) { return n.text == text; }, timeout);
  }
  bool state(TavroState::Kind kind, std::chrono::milliseconds timeout = kWait) {
    return next<TavroUpdate::State>([kind](const auto& s) { return s.state.kind == kind; }, timeout).has_value();
  }

  // Takes whatever has arrived without waiting.
  void drain() {
    while (auto got = rx_.try_recv()) history_.push_back(*got);
  }

  // Every update of type T received so far.
  template <class T>
  std::vector<T> all() {
    drain();
    std::vector<T> out;
    for (const TavroUpdate& u : history_) {
      if (const T* v = as<T>(u)) out.push_back(*v);
    }
    return out;
  }

  [[nodiscard]] std::size_t received() const { return history_.size(); }

 private:
  TavroUpdateSender tx_;
  TavroUpdateReceiver rx_;
  std::vector<TavroUpdate> history_;
  struct Wakes {
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t count = 0;
  };
  std::shared_ptr<Wakes> wakes_ = std::make_shared<Wakes>();
};

// A multiplexer pane running an agent.
inline Json agent_pane(std::string id, std::string status, std::string workspace = "w1") {
  return Json{{"pane_id", std::move(id)},
              {"workspace_id", std::move(workspace)},
              {"agent", "claude"},
              {"agent_status", std::move(status)},
              {"cwd", "/work/demo"}};
}

// A test multiplexer and a worker on it, stopped before the multiplexer goes.
class WorkerRig {
 public:
  explicit WorkerRig(TavroOptions options = fast_options()) : options_(std::move(options)) {
    auto [tx, rx] = make_channel<TavroRequest>();
    requests = std::move(tx);
    requests_rx_ = std::move(rx);
  }
  ~WorkerRig() { stop(); }

  void start() { start_at(mux.socket_path()); }
  void start_at(const std::filesystem::path& socket_path) {
    worker_ = std::jthread([this, socket_path, rx = std::move(requests_rx_)](std::stop_token stop) mutable {
      run_tavro_worker(socket_path, std::move(rx), updates.sender(), shared, updates.wake(), options_,
                       std::move(stop));
      {
        std::lock_guard lock(finished_mutex_);
        finished_ = true;
      }
      finished_changed_.notify_all();
    });
  }
  void stop() {
    worker_.request_stop();
    if (worker_.joinable()) worker_.join();
  }
  // Asks for a stop without waiting for it (see `wait_finished`).
  void request_stop() { worker_.request_stop(); }
  // Whether the worker's loop returned within the time-out.
  bool wait_finished(std::chrono::milliseconds timeout = kWait) {
    std::unique_lock lock(finished_mutex_);
    return finished_changed_.wait_for(lock, timeout, [&] { return finished_; });
  }
  void send(TavroRequest request) { ASSERT_TRUE(requests.send(std::move(request)).has_value()); }
  // Requests sent before the start wait in the queue and form the first
  // batch. Starts the worker and waits until it is up.
  void start_up() {
    start();
    ASSERT_TRUE(updates.state(TavroState::Kind::up));
  }

  TestMux mux;
  UpdateLog updates;
  TavroSharedPtr shared = std::make_shared<TavroShared>();
  TavroRequestSender requests;

 private:
  TavroOptions options_;
  TavroRequestReceiver requests_rx_;
  std::mutex finished_mutex_;
  std::condition_variable finished_changed_;
  bool finished_ = false;
  std::jthread worker_;
};

// A context for calling one request function directly.
inline TavroContext direct_context(const TestMux& mux, UpdateLog& updates, TavroSharedPtr shared,
                                   TavroOptions options = fast_options()) {
  return TavroContext{mux.socket_path(), updates.sender(), std::move(shared), updates.wake(), std::move(options), {}};
}

}  // namespace trovik::testing
