#pragma once
// The one channel type of the program: unbounded, many senders, one receiver.
// The main thread only polls (`try_recv`); worker threads may block (`recv`,
// `recv_for`, which a stop token may cut short). A send to a gone receiver
// hands the value back; a receiver sees "disconnected" once every sender is
// gone and the queue is empty.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace trovik {

namespace detail {

template <class T>
struct ChannelCore {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<T> queue;
  std::size_t senders = 0;
  bool receiver_alive = true;
};

}  // namespace detail

enum class RecvStatus { value, empty, disconnected };

template <class T>
struct Received {
  RecvStatus status = RecvStatus::empty;
  std::optional<T> value;

  explicit operator bool() const { return status == RecvStatus::value; }
  T& operator*() { return *value; }
  T* operator->() { return &*value; }
};

template <class T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) { attach(); }
  Sender(const Sender& o) : core_(o.core_) { attach(); }
  Sender(Sender&& o) noexcept : core_(std::move(o.core_)) {}
  Sender& operator=(Sender o) noexcept {
    std::swap(core_, o.core_);
    return *this;
  }
  ~Sender() { detach(); }

  // Queues the value; gives it back when the receiver is gone (or this sender is empty).
  std::expected<void, T> send(T value) const {
    if (!core_) return std::unexpected(std::move(value));
    {
      std::lock_guard lock(core_->mutex);
      if (!core_->receiver_alive) return std::unexpected(std::move(value));
      core_->queue.push_back(std::move(value));
    }
    core_->ready.notify_one();
    return {};
  }

  [[nodiscard]] bool receiver_gone() const {
    if (!core_) return true;
    std::lock_guard lock(core_->mutex);
    return !core_->receiver_alive;
  }
  [[nodiscard]] bool valid() const { return core_ != nullptr; }

 private:
  void attach() {
    if (!core_) return;
    std::lock_guard lock(core_->mutex);
    ++core_->senders;
  }
  void detach() {
    if (!core_) return;
    bool last;
    {
      std::lock_guard lock(core_->mutex);
      last = --core_->senders == 0;
    }
    if (last) core_->ready.notify_all();
    core_.reset();
  }
  std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <class T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& o) noexcept {
    close();
    core_ = std::move(o.core_);
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  Received<T> try_recv() {
    if (!core_) return {RecvStatus::disconnected, std::nullopt};
    std::lock_guard lock(core_->mutex);
    return take_locked();
  }

  // Blocks until a value comes or every sender is gone.
  Received<T> recv() {
    if (!core_) return {RecvStatus::disconnected, std::nullopt};
    std::unique_lock lock(core_->mutex);
    core_->ready.wait(lock, [&] { return !core_->queue.empty() || core_->senders == 0; });
    return take_locked();
  }

  // Blocks for at most `timeout`, or until `stop` (when given) is requested;
  // empty when nothing came in time.
  template <class Rep, class Period>
  Received<T> recv_for(std::chrono::duration<Rep, Period> timeout, std::stop_token stop = {}) {
    if (!core_) return {RecvStatus::disconnected, std::nullopt};
    // Taking the lock before notifying means the wake cannot fall between the
    // waiter's check of the stop and its sleep.
    std::stop_callback wake(stop, [core = core_.get()] {
      std::lock_guard lock(core->mutex);
      core->ready.notify_all();
    });
    std::unique_lock lock(core_->mutex);
    core_->ready.wait_for(lock, timeout,
                          [&] { return !core_->queue.empty() || core_->senders == 0 || stop.stop_requested(); });
    return take_locked();
  }

  [[nodiscard]] bool valid() const { return core_ != nullptr; }

 private:
  Received<T> take_locked() {
    if (!core_->queue.empty()) {
      Received<T> r{RecvStatus::value, std::move(core_->queue.front())};
      core_->queue.pop_front();
      return r;
    }
    return {core_->senders == 0 ? RecvStatus::disconnected : RecvStatus::empty, std::nullopt};
  }
  void close() {
    if (!core_) return;
    {
      std::lock_guard lock(core_->mutex);
      core_->receiver_alive = false;
      core_->queue.clear();
    }
    core_.reset();
  }
  std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto core = std::make_shared<detail::ChannelCore<T>>();
  return {Sender<T>(core), Receiver<T>(core)};
}

}  // namespace trovik
