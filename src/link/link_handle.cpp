/*
 * Starts a link thread on a task built from fresh update and command channels, and returns a
 * handle holding the other channel ends and the shared state. Closing the handle sets the shared
 * closed flag, drops the command sender and rings the bell, so the loop notices at once; nothing
 * waits for the thread. Threads go into one process-wide registry. It joins finished ones at the
 * next start, and at exit it joins those done or closed and detaches the rest. A running counter
 * rises before a thread is made and falls when its body returns.
 */
#include "src/link/link_handle.h"

#include <fmt/format.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "src/link/link_loop.h"
#include "src/link/link_shared.h"

namespace trovik {

namespace {

// Link threads are never waited for when their handle goes; ended ones are
// joined at the next start, and the rest at exit, so that none still runs
// while the process tears down its libraries.
class LinkThreads {
 public:
  struct Entry {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
    std::shared_ptr<detail::LinkShared> shared;
  };

  ~LinkThreads() {
    std::lock_guard lock(mutex_);
    for (Entry& e : threads_) {
      // A link whose handle was never dropped would never end: leave it.
      if (e.done->load() || e.shared->closed.load()) {
        e.thread.join();
      } else {
        e.thread.detach();
      }
    }
  }

  void add(Entry e) {
    std::lock_guard lock(mutex_);
    // Each start first joins and drops threads that have set done, so the list does not grow with
    // ended links. Done is set as the thread's last step, so such a join waits only for the
    // thread's exit.
    std::erase_if(threads_, [](Entry& old) {
      if (!old.done->load()) return false;
      old.thread.join();
      return true;
    });
    threads_.push_back(std::move(e));
  }

  std::atomic<std::size_t> running{0};

 private:
  std::mutex mutex_;
  std::vector<Entry> threads_;
};

LinkThreads& link_threads() {
  // OpenSSL first, so that its clean-up at exit runs after these threads end.
  static const bool ssl_ready = OPENSSL_init_ssl(0, nullptr) == 1;
  (void)ssl_ready;
  static LinkThreads threads;
  return threads;
}

}  // namespace

LinkHandle& LinkHandle::operator=(LinkHandle&& o) noexcept {
  if (this != &o) {
    // Closing first ends the link this handle held before it takes over the other one. The
    // moved-from handle is left with an empty shared_, so its own close does nothing.
    close();
    updates = std::move(o.updates);
    relay = std::move(o.relay);
    pair = std::move(o.pair);
    commands_ = std::move(o.commands_);
    shared_ = std::move(o.shared_);
  }
  return *this;
}

LinkHandle::~LinkHandle() { close(); }

void LinkHandle::close() {
  if (!shared_) return;
  // The flag is set before the sender is dropped and the bell rung, so a loop woken by either one
  // already sees closed() as true.
  shared_->closed = true;
  commands_ = Sender<LinkCommand>();
  shared_->ring();
  shared_.reset();
}

void LinkHandle::publish_state(std::string text) const {
  if (!shared_) return;
  shared_->state.publish(std::move(text));
  shared_->ring();
}

bool LinkHandle::notify(std::string kind) const {
  if (!shared_) return false;
  // The send fails once the loop's receiver is gone. The bell is rung whatever the outcome, so a
  // queued note is taken without waiting.
  const bool sent = commands_.send(LinkCommand{LinkCommand::Notify{std::move(kind)}}).has_value();
  shared_->ring();
  return sent;
}

bool LinkHandle::commands_open() const { return shared_ && !commands_.receiver_gone(); }

std::expected<LinkHandle, std::string> start_link(std::string relay, LinkPair pair, WakeUi wake,
                                                  LinkTimings timings, std::filesystem::path replay_file,
                                                  ReplayHistory history) {
  auto [update_tx, update_rx] = make_channel<LinkUpdate>();
  auto [command_tx, command_rx] = make_channel<LinkCommand>();
  auto shared = std::make_shared<detail::LinkShared>();
  auto done = std::make_shared<std::atomic<bool>>(false);
  LinkThreads& threads = link_threads();

  LinkTask task{std::move(update_tx), std::move(wake), relay, pair, shared, std::move(command_rx), timings,
                std::move(replay_file), history};
  std::thread thread;
  try {
    // The count is raised before the thread exists, so a started thread is already counted. If
    // creating the thread throws, the count is lowered again and the failure is returned as text.
    threads.running.fetch_add(1);
    thread = std::thread([task = std::move(task), done, &threads]() mutable {
      run_link(std::move(task));
      threads.running.fetch_sub(1);
      done->store(true);
    });
  } catch (const std::system_error& e) {
    threads.running.fetch_sub(1);
    return std::unexpected(fmt::format("the relay link could not start: {}", e.what()));
  }
  threads.add({std::move(thread), done, shared});

  LinkHandle handle;
  handle.updates = std::move(update_rx);
  handle.relay = std::move(relay);
  handle.pair = std::move(pair);
  handle.commands_ = std::move(command_tx);
  handle.shared_ = std::move(shared);
  return handle;
}

std::size_t running_link_threads() { return link_threads().running.load(); }

}  // namespace trovik
