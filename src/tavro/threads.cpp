/*
 * Starts the worker and the event subscriber over one newly made shared state, and stops them
 * together. Both stops are requested before either join, so neither thread's shutdown waits on the
 * other's.
 */
#include "src/tavro/threads.h"

#include <memory>

#include "src/tavro/events.h"
#include "src/tavro/worker.h"

namespace trovik {

TavroThreads TavroThreads::start(const std::filesystem::path& socket_path, TavroRequestReceiver requests,
                                 const TavroUpdateSender& updates, WakeUi wake_ui, TavroOptions options) {
  TavroThreads threads;
  threads.shared_ = std::make_shared<TavroShared>();
  threads.worker_ = std::jthread(
      [path = socket_path, rx = std::move(requests), tx = updates, shared = threads.shared_, wake = wake_ui,
       options](std::stop_token stop) mutable {
        run_tavro_worker(std::move(path), std::move(rx), std::move(tx), std::move(shared), std::move(wake),
                         std::move(options), std::move(stop));
      });
  // wake_ui and options are moved only here, after the worker's lambda has copied both; moving
  // them any earlier would leave the worker with emptied values.
  threads.events_ = std::jthread([path = socket_path, tx = updates, shared = threads.shared_,
                                  wake = std::move(wake_ui), options = std::move(options)](std::stop_token stop) mutable {
    run_tavro_events(std::move(path), std::move(tx), std::move(shared), std::move(wake), std::move(options),
                     std::move(stop));
  });
  return threads;
}

void TavroThreads::stop() {
  worker_.request_stop();
  events_.request_stop();
  if (worker_.joinable()) worker_.join();
  if (events_.joinable()) events_.join();
}

}  // namespace trovik
