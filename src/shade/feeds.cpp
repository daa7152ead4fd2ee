#include "src/shade/feeds.h"

#include <system_error>

#include "src/tavro/conn.h"

namespace trovik {

bool probe_tavro(const std::filesystem::path& socket_path) {
  auto pipe = connect_pipe(socket_path);
  return pipe.has_value();
}

bool start_feeds(ShadeApp& app, const WakeUi& wake_ui) {
  // Old threads first, so that two workers never run for one herd.
  app.tavro_threads.reset();
  app.tail.reset();
  auto [requests_tx, requests_rx] = make_channel<TavroRequest>();
  auto [updates_tx, updates_rx] = make_channel<TavroUpdate>();
  try {
    app.tavro_threads = TavroThreads::start(app.socket_path, std::move(requests_rx), updates_tx, wake_ui);
    app.tail = TailWorker::start(wake_ui);
  } catch (const std::system_error&) {
    // The handles stop whatever did start; the caller tries again later.
    app.tavro_threads.reset();
    app.tail.reset();
    app.tavro_tx.reset();
    app.tavro_rx.reset();
    return false;
  }
  app.tavro_tx = std::move(requests_tx);
  app.tavro_rx = std::move(updates_rx);
  return true;
}

}  // namespace trovik
