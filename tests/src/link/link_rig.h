#pragma once
// A relay link started against a test relay, with the main thread's side
// played by the test: updates are collected as the link's wake-ups arrive.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "src/link/link_handle.h"
#include "tests/src/link/link_test_support.h"
#include "tests/support/test_relay.h"

namespace trovik::testing {

using namespace std::chrono_literals;

// Short waits so that tests run fast; pings stay out of the way unless a
// test wants them.
inline LinkTimings fast_timings() {
  LinkTimings t;
  t.connect_timeout = Seconds(10.0);
  t.first_wait = Seconds(0.05);
  t.max_wait = Seconds(0.2);
  t.reconnect_pause = Seconds(0.05);
  return t;
}

inline constexpr auto kWait = 20s;  // generous: a loaded machine may be slow

class LinkRig {
 public:
  explicit LinkRig(std::optional<RelayTls> tls = std::nullopt) : relay(std::move(tls)) {}

  void start(LinkTimings timings = fast_timings(), LinkPair p = test_pair(),
             std::filesystem::path replay_file = {}, ReplayHistory history = ReplayHistory::fresh) {
    pair = p;
    updates.clear();
    wakes_->restart();
    // The thread may still wake after the rig is gone: it holds the counter.
    auto started = start_link(
        relay.address(), p,
        [w = wakes_] {
          if (w->ring()) throw std::runtime_error("the window is gone");
        },
        timings, std::move(replay_file), history);
    ASSERT_TRUE(started) << started.error();
    link.emplace(std::move(*started));
  }

  // The repaint request that follows the link's `nth` update since the start
  // throws, as a broken window's might; with `from_then_on` every later one
  // too. The link asks for one repaint after each update it sends, so this
  // names the update meant whatever the threads' order.
  enum class Throws { once, from_then_on };
  void throw_at_wake_of_update(std::uint64_t nth, Throws how = Throws::once) {
    std::lock_guard lock(wakes_->mutex);
    wakes_->throw_at = nth;
    wakes_->throws = how;
  }

  // Takes every waiting update into `updates`.
  void drain() {
    if (!link) return;
    while (auto got = link->updates.try_recv()) updates.push_back(std::move(*got));
  }

  std::vector<std::string> statuses() {
    drain();
    std::vector<std::string> out;
    for (const auto& u : updates)
      if (const auto* s = std::get_if<LinkUpdate::Status>(&u.value)) out.push_back(s->text);
    return out;
  }

  std::vector<Json> answers() {
    drain();
    std::vector<Json> out;
    for (const auto& u : updates)
      if (const auto* a = std::get_if<LinkUpdate::Answer>(&u.value)) out.push_back(a->command);
    return out;
  }

  std::size_t count_status(const std::string& text) {
    std::size_t n = 0;
    for (const auto& s : statuses()) n += s == text;
    return n;
  }
  std::size_t count_status_prefix(const std::string& prefix) {
    std::size_t n = 0;
    for (const auto& s : statuses()) n += s.starts_with(prefix);
    return n;
  }

  // Waits, woken by the link, until the check holds; false on time-out.
  bool wait_for(const std::function<bool()>& check, std::chrono::milliseconds timeout = kWait) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      std::uint64_t seen;
      {
        std::lock_guard lock(wakes_->mutex);
        seen = wakes_->count;
      }
      drain();
      if (check()) return true;
      std::unique_lock lock(wakes_->mutex);
      if (!wakes_->cv.wait_until(lock, deadline, [&] { return wakes_->count != seen; })) {
        lock.unlock();
        drain();
        return check();
      }
    }
  }

  bool wait_for_status(const std::string& text, std::size_t times = 1) {
    return wait_for([&] { return count_status(text) >= times; });
  }

  // Connects with the given write time-out and no pings in the way, then
  // has the relay stop reading.
  void start_then_stop_reading(Seconds write_timeout) {
    LinkTimings t = fast_timings();
    t.write_timeout = write_timeout;
    t.ping_period = Seconds(60.0);
    start(t);
    ASSERT_TRUE(wait_for_status("link: connected"));
    relay.set_reading(false);
  }

  // Publishes a new large inbox every little while until the session drops,
  // so that against a relay that does not read the link's sends back up and
  // stall; false when it did not drop in time. `look` runs at every check,
  // which is at least whenever the relay records something.
  bool publish_until_dropped(const std::function<void()>& look = {}) {
    const std::string pad(150'000, 'p');
    const auto dropped = [&] {
      if (look) look();
      return count_status_prefix("link: reconnecting") >= 1;
    };
    const auto until = std::chrono::steady_clock::now() + kWait;
    for (int n = 1; !dropped() && std::chrono::steady_clock::now() < until; ++n) {
      link->publish_state(R"({"agents":[],"n":)" + std::to_string(n) + R"(,"pad":")" + pad + "\"}");
      (void)relay.wait_until([&](const TestRelay&) { return dropped(); }, 20ms);
    }
    return dropped();
  }

  // The inbox texts of the "state" frames received so far, opened.
  std::vector<std::string> states() {
    std::vector<std::string> out;
    for (const auto& r : relay.received())
      if (r.data.starts_with(R"({"ct":)")) out.push_back(opened_state(pair.key, r.data));
    return out;
  }

  TestRelay relay;
  LinkPair pair;
  std::optional<LinkHandle> link;
  std::vector<LinkUpdate> updates;

 private:
  struct Wakes {
    // Counts the wake; true when it is to throw.
    bool ring() {
      bool fail = false;
      {
        std::lock_guard lock(mutex);
        ++count;
        ++since_start;
        fail = throw_at != 0 &&
               (since_start == throw_at || (since_start > throw_at && throws == Throws::from_then_on));
      }
      cv.notify_all();
      return fail;
    }
    void restart() {
      std::lock_guard lock(mutex);
      since_start = 0;
      throw_at = 0;
    }
    std::mutex mutex;
    std::condition_variable cv;
    std::uint64_t count = 0;
    std::uint64_t since_start = 0;
    std::uint64_t throw_at = 0;  // 0: none throws
    Throws throws = Throws::once;
  };
  std::shared_ptr<Wakes> wakes_ = std::make_shared<Wakes>();
};

// Waits until only `baseline` link threads run.
inline bool wait_for_link_threads(std::size_t baseline, std::chrono::milliseconds timeout = kWait) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (running_link_threads() > baseline) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

}  // namespace trovik::testing
