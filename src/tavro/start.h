#pragma once
// The agent starter: a thread per start request that makes a pane, starts the
// agent in it, waits for it and sends the first prompt when one was given,
// closes a pane whose agent could not start, and ends with one notice.

#include <atomic>
#include <expected>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "src/tavro/context.h"
#include "src/tavro/messages.h"

namespace trovik {

// "{} started in {} and is asking something first", with ": answer it, then
// send your prompt" when a prompt is waiting.
[[nodiscard]] std::string started_busy_notice(std::string_view name, std::string_view label, bool prompt_waiting);

// The last part of a folder ("/" and "\" both separate); a folder of
// separators only is its own label.
[[nodiscard]] std::string folder_label(std::string_view folder);

// Runs one start to its end: every outcome sets the refresh flag, then posts
// exactly one notice. A stop of ctx.stop ends the call in flight at once.
void start_agent_worker(const TavroContext& ctx, const TavroRequest::StartAgent& request);

// The starter threads a worker has spawned. Finished ones are reaped as the
// worker goes. A stop of the worker (ctx.stop at launch) stops them too, and
// the rest are stopped and joined when the worker ends; a stop ends a
// starter's call in flight at once.
class AgentStarters {
 public:
  AgentStarters() = default;
  AgentStarters(const AgentStarters&) = delete;
  AgentStarters& operator=(const AgentStarters&) = delete;
  ~AgentStarters();

  // Starts a starter thread with its own copy of the context (and so its own
  // sending end). Fails with a text when no thread could be made.
  [[nodiscard]] std::expected<void, std::string> launch(const TavroContext& ctx, TavroRequest::StartAgent request);
  void reap();
  [[nodiscard]] std::size_t running() const { return starters_.size(); }

 private:
  // Passes the worker's stop on to one starter.
  struct StopStarter {
    std::stop_source starter;
    void operator()() { starter.request_stop(); }
  };
  struct Starter {
    std::shared_ptr<std::atomic<bool>> done;
    std::jthread thread;
    std::unique_ptr<std::stop_callback<StopStarter>> follows_worker;
  };
  std::vector<Starter> starters_;
};

}  // namespace trovik
