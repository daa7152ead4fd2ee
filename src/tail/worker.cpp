/*
 * Runs the tail thread: run_tail_worker waits for a request up to options.wait, applies only the
 * newest, polls every tail through TailSet and wakes the UI once after a pass that sent updates.
 * TailSet keeps one TailState per pane id plus a shared TailContext. TailWorker owns the request
 * sender, the update receiver and the thread; stop releases the sender and joins.
 */
#include "src/tail/worker.h"

#include <optional>
#include <set>
#include <utility>

namespace trovik {

void TailSet::apply(const TailRequest& request) {
  std::set<std::string_view> named;
  for (const TailTarget& target : request) named.insert(target.pane_id);
  // Panes absent from the request lose their state, file and turns.
  std::erase_if(tails_, [&](const auto& entry) { return !named.contains(entry.first); });

  for (const TailTarget& target : request) {
    const auto it = tails_.find(target.pane_id);
    if (it == tails_.end()) {
      // A new state starts due, so its first poll scans for a file.
      tails_.emplace(target.pane_id, TailState(target));
    } else if (it->second.target != target) {
      // The file, offset and turns stay until the next scan decides.
      it->second.target = target;
      it->second.due = true;
    }
  }
}

TailSet::PassEnd TailSet::poll(TailClock::time_point now, const Sender<TailUpdate>& updates) {
  PassEnd end = PassEnd::quiet;
  for (auto& [pane_id, tail] : tails_) {
    if (!tail_poll(tail, context_, now)) continue;
    // A failed send ends the pass; tails after it are not polled.
    if (!updates.send(TailUpdate{pane_id, tail.turns})) return PassEnd::receiver_gone;
    end = PassEnd::sent;
  }
  return end;
}

const TailState* TailSet::find(std::string_view pane_id) const {
  const auto it = tails_.find(pane_id);
  return it == tails_.end() ? nullptr : &it->second;
}

void run_tail_worker(Receiver<TailRequest> requests, Sender<TailUpdate> updates, WakeUi wake,
                     TailWorkerOptions options) {
  const auto now = [&] { return options.clock ? options.clock() : TailClock::now(); };
  TailSet tails(std::move(options.homes));
  for (;;) {
    if (updates.receiver_gone()) return;
    // A timeout still falls through to a poll, so tails are read at least once per wait even
    // without requests.
    auto received = requests.recv_for(options.wait);
    if (received.status == RecvStatus::disconnected) return;
    // Of all requests queued now only the newest counts.
    std::optional<TailRequest> newest;
    if (received) newest = std::move(*received);
    while (auto more = requests.try_recv()) newest = std::move(*more);
    if (newest) tails.apply(*newest);
    if (tails.size() == 0) continue;

    switch (tails.poll(now(), updates)) {
      case TailSet::PassEnd::receiver_gone: return;
      case TailSet::PassEnd::sent:
        if (wake) wake();
        break;
      case TailSet::PassEnd::quiet: break;
    }
  }
}

TailWorker TailWorker::start(WakeUi wake, TailWorkerOptions options) {
  auto [request_tx, request_rx] = make_channel<TailRequest>();
  auto [update_tx, update_rx] = make_channel<TailUpdate>();
  TailWorker worker;
  worker.requests_ = std::move(request_tx);
  worker.updates_ = std::move(update_rx);
  worker.thread_ = std::thread(run_tail_worker, std::move(request_rx), std::move(update_tx), std::move(wake),
                               std::move(options));
  return worker;
}

TailWorker& TailWorker::operator=(TailWorker&& other) noexcept {
  if (this != &other) {
    // The current thread is stopped and joined before the other one is taken, since assigning over
    // a joinable std::thread terminates.
    stop();
    requests_ = std::move(other.requests_);
    updates_ = std::move(other.updates_);
    thread_ = std::move(other.thread_);
  }
  return *this;
}

bool TailWorker::send(TailRequest request) const { return requests_.send(std::move(request)).has_value(); }

void TailWorker::stop() {
  requests_ = Sender<TailRequest>();
  if (thread_.joinable()) thread_.join();
}

}  // namespace trovik
