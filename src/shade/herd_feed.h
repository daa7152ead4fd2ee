#pragma once
// The herd feed: what keeps the herd current, as one explicit mode. Demo: the
// demo script plays the herd. Setting up: the multiplexer did not answer at
// start; it is probed once a second. Live: the multiplexer worker, the event
// subscriber and the transcript tailer run, and the feed owns their threads
// and channel ends. Before start-up decides there is no feed at all.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/herd/demo.h"
#include "core/herd/herd.h"
#include "src/base/wake.h"
#include "src/tail/worker.h"
#include "src/tavro/messages.h"
#include "src/tavro/polls.h"
#include "src/tavro/threads.h"

namespace trovik {

class UiHost;
struct ShadeApp;

// The multiplexer set-up state while it was not reachable at start.
struct TavroSetup {
  std::filesystem::path socket_path;
  std::optional<std::filesystem::path> tavro_exe;
  std::optional<std::string> install_note;  // written by the panel's install help
  double last_probe = 0;
};

struct LiveFeed {
  std::filesystem::path socket_path;
  TavroRequestSender requests;
  TavroUpdateReceiver updates;
  TavroThreads threads;
  TailWorker tail;  // the tailer's request and update ends
  TailRequest tail_sent;
  std::uint64_t tail_revision = 0;  // of the herd tail_sent was derived from
  std::optional<std::vector<std::string>> integrations;  // as the multiplexer last reported them
  std::vector<WorkspaceFolder> workspace_folders;       // from the last snapshot
};

struct HerdFeed {
  std::variant<std::monostate, DemoScript, TavroSetup, LiveFeed> mode;
  std::vector<std::string> read_sent;  // the panes last asked for, kept in every mode

  [[nodiscard]] DemoScript* demo() { return std::get_if<DemoScript>(&mode); }
  [[nodiscard]] const DemoScript* demo() const { return std::get_if<DemoScript>(&mode); }
  [[nodiscard]] TavroSetup* setup() { return std::get_if<TavroSetup>(&mode); }
  [[nodiscard]] const TavroSetup* setup() const { return std::get_if<TavroSetup>(&mode); }
  [[nodiscard]] LiveFeed* live() { return std::get_if<LiveFeed>(&mode); }
  [[nodiscard]] const LiveFeed* live() const { return std::get_if<LiveFeed>(&mode); }

  // Queues a request for the multiplexer worker; false when no feed is live
  // or the worker is gone.
  bool send(TavroRequest request) const;
};

// True when something listens at the socket path; the connection is closed
// at once.
[[nodiscard]] bool probe_tavro(const std::filesystem::path& socket_path);

// Starts the worker, the event subscriber and the tailer with fresh channels
// and makes the feed live. When the system refused a thread, the feed keeps
// its mode, nothing runs, and the error is the herd's down message.
[[nodiscard]] std::expected<void, std::string> start_live_feed(HerdFeed& feed, const std::filesystem::path& socket_path,
                                                               const WakeUi& wake_ui);

// The frame's feed steps, each doing nothing outside its mode.
void tick_demo(HerdFeed& feed, Herd& herd, double now);
// Probes once a second while setting up; the first answer makes the feed
// live with a fresh herd.
void probe_step(ShadeApp& app, UiHost& host, double now);
void drain_tavro_updates(ShadeApp& app, double now);
// Drains the tailer's conversations and sends it the new targets when they changed.
void follow_transcripts(HerdFeed& feed, Herd& herd);
// Asks for the screens of the agents that need the user (and the front one)
// when that list changed.
void request_screens(HerdFeed& feed, const Herd& herd);

}  // namespace trovik
