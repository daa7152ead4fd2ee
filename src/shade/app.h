#pragma once
// The application object: the one value the window shell owns and calls once
// a frame for its logic and its drawing. It only owns state; the frame's
// steps, the answers, the commands and the menu actions live in their own
// files, each a set of functions on it.

#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/herd/demo.h"
#include "core/herd/herd.h"
#include "src/base/seeded_hash.h"
#include "src/gui/shell.h"
#include "src/shade/launch_options.h"
#include "src/shade/settings.h"
#include "src/shade/ui_host.h"
#include "src/tail/worker.h"
#include "src/tavro/messages.h"
#include "src/tavro/polls.h"
#include "src/tavro/threads.h"
#include "src/wsz/palette.h"
#include "src/wsz/wsz_skin.h"

namespace trovik {

inline constexpr double kNever = std::numeric_limits<double>::infinity();

// An answer in its undo window; at most one per pane.
struct PendingAnswer {
  std::string pane;
  std::string key;     // "1" to "9" or "enter"; arrows never wait
  std::string option;  // the label of the choice with that key, or empty
  std::string ask;     // the question's fingerprint when the answer was accepted
  double due = 0;      // acceptance + 2 s

  friend bool operator==(const PendingAnswer&, const PendingAnswer&) = default;
};

// The last note addressed to phones.
struct PhoneNote {
  std::uint64_t id = 0;
  std::string text;
  double until = 0;
};

// The multiplexer set-up state while it was not reachable at start.
struct TavroSetup {
  std::filesystem::path socket_path;
  std::optional<std::filesystem::path> tavro_exe;
  std::optional<std::string> install_note;
  double last_probe = 0;
};

struct CloseArmed {
  std::string pane;
  double deadline = 0;
};

struct InboxSent {
  std::string text;
  double at = -kNever;
};

struct RelaySent {
  std::string stable, conversation, full;
  double at = -kNever;
};

struct ShadeApp : GuiApp {
  // Settings and options.
  ShadeSettings settings;
  LaunchOptions options;
  VoiceSettings voice_settings;
  std::string model_text;

  // Herd and multiplexer.
  Herd herd;
  std::optional<DemoScript> demo;
  std::optional<TavroRequestSender> tavro_tx;
  std::optional<TavroUpdateReceiver> tavro_rx;
  std::optional<TavroThreads> tavro_threads;
  std::optional<TailWorker> tail;  // the tailer's request and update ends
  TailRequest tail_sent;
  std::vector<std::string> read_sent;
  std::optional<std::vector<std::string>> integrations;
  std::vector<WorkspaceFolder> workspace_folders;  // from the last snapshot
  std::optional<TavroSetup> setup;
  std::filesystem::path socket_path;
  double note_until = kNever;

  // Answers and commands.
  std::vector<PendingAnswer> pending;
  std::vector<std::string> unsent_answers;  // panes whose last answer was refused when it fell due
  std::optional<CloseArmed> close_armed;
  std::vector<std::pair<std::string, double>> recent_starts;  // (agent name, start time)
  std::vector<std::string> started_folders;
  double last_phone_start = -kNever;
  std::optional<PhoneNote> phone_note;
  std::string new_kind = "claude", new_folder, new_prompt;

  // Phone and relay.
  std::string link_status;
  std::string relay_input;
  Json phone_theme = Json::object();
  InboxSent inbox_sent;
  RelaySent relay_sent;
  std::uint64_t notify_blocked = 0, notify_done = 0;

  // Look, window and panel.
  Palette palette;
  std::optional<WszSkin> skin;  // the classic skin worn; absent while a built-in look is
  bool expanded = false;
  bool show_phone = false, show_link_form = false, show_new_agent = false;
  std::optional<std::string> tall_card;
  bool focus_front = false;
  SeededMap<std::string> drafts;
  SeededSet announced;
  float window_w = 0, window_h = 0;
  bool shot_requested = false, shot_done = false;

  ShadeApp() = default;
  ShadeApp(const ShadeApp&) = delete;
  ShadeApp& operator=(const ShadeApp&) = delete;

  // The shell's two calls a frame.
  void logic(GuiContext& gui) override;
  void ui(GuiContext& gui) override;
};

// Builds the application object once the window exists.
[[nodiscard]] std::unique_ptr<ShadeApp> make_shade_app(UiHost& host, LaunchOptions options,
                                                       ShadeSettings settings);

// One frame's logic on any host (the shell's, or a test's).
void shade_logic(ShadeApp& app, UiHost& host);

// The bar's note for six seconds, logged as "note".
void note(ShadeApp& app, std::string_view text, double now);

// The label of the first agent with that pane id; empty when there is none.
[[nodiscard]] std::string pane_label(const ShadeApp& app, std::string_view pane);

}  // namespace trovik
