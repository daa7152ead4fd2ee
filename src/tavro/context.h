#pragma once
// What every multiplexer thread of one set holds its own copy of: the socket
// path, a sending end of the update queue, the shared state, the repaint
// callback, the options and the thread's stop token, which also ends a call
// in flight.

#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

#include "core/base/json.h"
#include "src/base/wake.h"
#include "src/tavro/conn.h"
#include "src/tavro/messages.h"
#include "src/tavro/options.h"
#include "src/tavro/shared.h"

namespace trovik {

struct TavroContext {
  std::filesystem::path socket_path;
  TavroUpdateSender updates;
  TavroSharedPtr shared;
  WakeUi wake_ui;
  TavroOptions options;
  std::stop_token stop;

  void post(TavroUpdate update) const { post_update(updates, wake_ui, std::move(update)); }
  // Sends without waking: for a run of updates that ends with one `wake`.
  void send_quietly(TavroUpdate update) const { (void)updates.send(std::move(update)); }
  void wake() const {
    if (wake_ui) wake_ui();
  }
  void notice(std::string text) const { post(TavroUpdate::Notice{std::move(text)}); }
  // False when a stop came first.
  [[nodiscard]] bool pause(double secs) const { return pause_with(options, stop, secs); }
  [[nodiscard]] const TavroTimings& timings() const { return options.timings; }

  // One call with the usual time-out, or another; a stop ends it at once.
  [[nodiscard]] TavroResult<Json> call(std::string_view method, const Json& params) const {
    return call_within(method, params, timings().call_timeout);
  }
  [[nodiscard]] TavroResult<Json> call_within(std::string_view method, const Json& params,
                                              std::chrono::milliseconds timeout) const {
    return tavro_request_within(socket_path, method, params, timeout, stop);
  }
};

}  // namespace trovik
