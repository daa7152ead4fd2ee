#pragma once
// What every multiplexer thread of one set holds its own copy of: the socket
// path, a sending end of the update queue, the shared state, the repaint
// callback and the options.

#include <filesystem>
#include <stop_token>
#include <utility>

#include "src/base/wake.h"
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

  void post(TavroUpdate update) const { post_update(updates, wake_ui, std::move(update)); }
  void notice(std::string text) const { post(TavroUpdate::Notice{std::move(text)}); }
  // False when a stop came first.
  bool pause(std::stop_token stop, double secs) const { return pause_with(options, std::move(stop), secs); }
  [[nodiscard]] const TavroTimings& timings() const { return options.timings; }
};

}  // namespace trovik
