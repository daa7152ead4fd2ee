/*
 * Drives push-to-talk voice input from the per-frame voice_tick. Pressing V starts a transcriber
 * thread if none is running, along with a listener thread. Letting go moves the listening session
 * into a stopping one, whose take is polled every frame, and a take that is long enough goes to
 * the transcriber. Results come back over channels and are turned into commands against the herd
 * as it was at the press, all reported as events. The session destructors end their threads,
 * joining them or detaching one that hangs.
 */
#include "src/voice/voice_state.h"

#include <fmt/format.h>

#include <chrono>
#include <expected>
#include <system_error>

#include "core/base/overloaded.h"
#include "core/base/path_text.h"
#include "core/voice/spoken_commands.h"

namespace trovik {

namespace {

void add_note(std::vector<VoiceEvent>& events, std::string text) {
  events.push_back({VoiceEvent::Note{std::move(text)}});
}

// The heard text as a command for the herd as it was when V went down.
void hear(VoiceState& state, const Herd& herd, std::string said, std::vector<VoiceEvent>& events) {
  // The snapshot taken at the press is used and then cleared; without one, the herd as it is now
  // stands in.
  PressSnapshot snap = state.press ? std::move(*state.press) : press_snapshot(herd);
  state.press.reset();
  VoiceCommand command = interpret_voice(herd, snap.front, said);
  std::visit(Overloaded{
                 [&](const VoiceCommand::Keys& keys) {
                   // A keys command is heard only when its pane was asking at the press; otherwise
                   // it is replaced by a note, so the keys are not sent.
                   for (const auto& [pane, ask] : snap.asking) {
                     if (pane == keys.pane) {
                       events.push_back({VoiceEvent::Heard{said, ask, command}});
                       return;
                     }
                   }
                   events.push_back({VoiceEvent::Heard{
                       said, std::nullopt,
                       {VoiceCommand::Note{"it was not waiting for an answer when you pressed V"}}}});
                 },
                 [&](const VoiceCommand::Prompt&) { events.push_back({VoiceEvent::Heard{said, std::nullopt, command}}); },
                 [&](const VoiceCommand::Note&) { events.push_back({VoiceEvent::Heard{said, std::nullopt, command}}); },
                 [&](const VoiceCommand::Silence&) { add_note(events, std::string(kHeardNothing)); },
             },
             command.value);
}

// Threads are started on the frame: a system that gives none makes a note,
// not the end of the program.
std::expected<void, std::string> start_transcriber(VoiceState& state) {
  auto [requests_tx, requests_rx] = make_channel<TranscribeRequest>();
  auto [results_tx, results_rx] = make_channel<TranscribeResult>();
  // The handle is placed before the thread starts and is reset if the thread fails, so no
  // half-made transcriber remains.
  TranscriberHandle& handle = state.transcriber.emplace();
  handle.requests = std::move(requests_tx);
  handle.results = std::move(results_rx);
  try {
    // std::thread throws std::system_error when no thread can be made, and that is caught below.
    handle.thread = std::thread(state.workers.transcriber, std::move(requests_rx), std::move(results_tx), state.wake);
  } catch (const std::system_error& e) {
    state.transcriber.reset();
    return std::unexpected(fmt::format("voice could not start its transcriber: {}", e.what()));
  }
  return {};
}

std::expected<void, std::string> start_listener(VoiceState& state, double now) {
  auto [stop_tx, stop_rx] = make_channel<MicStop>();
  auto [audio_tx, audio_rx] = make_channel<ListenResult>();
  ListenSession& session = state.listening.emplace();
  session.stop = std::move(stop_tx);
  session.audio = std::move(audio_rx);
  // The level is shared with the listener thread and is read by listening_level.
  session.level = std::make_shared<std::atomic<float>>(0.0f);
  session.started = now;
  try {
    session.thread =
        std::thread(state.workers.listener, std::move(stop_rx), std::move(audio_tx), session.level, state.wake);
  } catch (const std::system_error& e) {
    state.listening.reset();
    return std::unexpected(fmt::format("voice could not start the microphone: {}", e.what()));
  }
  return {};
}

// A take that came back: too short, or on to the transcriber.
void send_take(VoiceState& state, const StoppingSession& stopped, std::vector<float> samples, const Herd& herd,
               const std::filesystem::path& model, std::vector<VoiceEvent>& events) {
  // A hold under 0.25 s, or fewer than 4000 samples, counts as too short; 3999 samples is refused
  // whatever the length of the hold.
  if (stopped.stopped_at - stopped.session.started < 0.25 || samples.size() < 4'000) {
    add_note(events, "hold V while you speak");
    return;
  }
  // Without a transcriber, the take is dropped with no note.
  if (!state.transcriber) return;
  // A failed send shows in the next frame as a closed result channel.
  (void)state.transcriber->requests.send(
      TranscribeRequest{model, std::move(samples), initial_prompt(herd), prompt_words(herd)});
  state.transcribing = true;
  add_note(events, "transcribing…");
}

// The take of a stopped recording, polled until it comes or the listener is
// given up on.
void poll_stopping(VoiceState& state, const Herd& herd, double now, const std::filesystem::path& model,
                   std::vector<VoiceEvent>& events) {
  if (!state.stopping) return;
  Received<ListenResult> take = state.stopping->session.audio.try_recv();
  if (take.status == RecvStatus::empty) {
    // After kMicAnswerSecs with no take, the stopping session is dropped, so that a new press is
    // no longer refused.
    if (now - state.stopping->stopped_at >= kMicAnswerSecs) {
      // The audio device did not let go: leave its thread to finish alone.
      state.stopping->session.thread.detach();
      state.stopping.reset();
      add_note(events, fmt::format("the microphone did not answer within {:.0f} s; nothing was sent", kMicAnswerSecs));
    }
    return;
  }
  // The session is moved out first, so stopping is already clear in every branch below.
  StoppingSession stopped = std::move(*state.stopping);
  state.stopping.reset();
  if (take.status == RecvStatus::disconnected) {
    add_note(events, "microphone thread died");
  } else if (!*take) {
    add_note(events, take->error());
  } else {
    send_take(state, stopped, std::move(**take), herd, model, events);
  }
}

void stop_listening(VoiceState& state, const Herd& herd, double now, const std::filesystem::path& model,
                    std::vector<VoiceEvent>& events) {
  // The release time recorded here is what poll_stopping measures the microphone's answer wait
  // from.
  StoppingSession& stopping = state.stopping.emplace(StoppingSession{std::move(*state.listening), now});
  state.listening.reset();
  (void)stopping.session.stop.send(MicStop{});  // a listener that has gone is found out below
  // Polled at once in case the take has already arrived.
  poll_stopping(state, herd, now, model, events);
}

}  // namespace

ListenSession::~ListenSession() {
  if (!thread.joinable()) return;
  // Replacing the sender drops the stop channel's only sending end held here, which ends the
  // listener's wait.
  stop = Sender<MicStop>();  // ends the recording
  // The listener answers as soon as its device is closed; one that hangs in
  // the driver is left to end alone.
  if (audio.valid() && audio.recv_for(std::chrono::seconds(2)).status == RecvStatus::empty) {
    thread.detach();
  } else {
    thread.join();
  }
}

TranscriberHandle::~TranscriberHandle() {
  // Nobody waits for an answer: a decode under way stops early, and then the
  // thread ends with its requests.
  results = Receiver<TranscribeResult>();
  requests = Sender<TranscribeRequest>();
  if (thread.joinable()) thread.join();
}

bool model_usable(const std::filesystem::path& model) {
  std::error_code ec;
  const auto file = [&](const std::filesystem::path& p) {
    // Errors go to ec, so an unreadable path counts as absent instead of throwing.
    const auto status = std::filesystem::status(p, ec);
    return std::filesystem::exists(status) && !std::filesystem::is_directory(status);
  };
  // A model is either a plain file or a folder that holds streaming_config.json.
  return file(model) || file(model / "streaming_config.json");
}

ModelChange voice_tick(VoiceState& state, const VoiceInput& input, const Herd& herd, double now, Talk talk,
                       std::filesystem::path& model, std::vector<VoiceEvent>& events) {
  ModelChange change = ModelChange::none;

  if (state.download) {
    // A download result is taken at most once, and the download state is then cleared whether it
    // succeeded or failed.
    if (Received<DownloadResult> done = state.download->result.try_recv()) {
      if (*done) {
        model = state.download->path;
        change = ModelChange::adopted;
        add_note(events, fmt::format("{} ready, sha256 checked · hold V to talk", state.download->model.name));
      } else {
        add_note(events, done->error());
      }
      state.download.reset();
    }
  }

  if (state.transcriber) {
    Received<TranscribeResult> result = state.transcriber->results.try_recv();
    // A closed result channel means the transcriber is gone; it is reset, so the next press starts
    // a new one.
    if (result.status == RecvStatus::disconnected) {
      state.transcribing = false;
      state.transcriber.reset();
      add_note(events, "the transcriber stopped");
    } else if (result) {
      state.transcribing = false;
      if (*result) {
        hear(state, herd, std::move(**result), events);
      } else {
        add_note(events, result->error());
      }
    }
  }

  // The stopping session is polled on every frame, before the key state is read.
  poll_stopping(state, herd, now, model, events);

  // V counts as held only while the window is focused, no widget is focused and no modifier is
  // down; losing any of these acts as letting go.
  const bool held = !input.widget_focused && input.window_focused && input.v_down && !input.modifier_down;
  if (!held) {
    state.v_held = false;
    if (state.listening) stop_listening(state, herd, now, model, events);
    return change;
  }

  // pressed is true only on the first frame of a hold, so each press starts at most once.
  const bool pressed = !state.v_held;
  state.v_held = true;
  if (pressed && talk == Talk::on && !state.listening) {
    if (state.transcribing || state.stopping) {
      add_note(events, "still transcribing…");
    } else if (model_usable(model)) {
      std::expected<void, std::string> started;
      // started begins as success, so an existing transcriber goes straight to starting the
      // listener.
      if (!state.transcriber) started = start_transcriber(state);
      if (started) started = start_listener(state, now);
      if (started) {
        state.press = press_snapshot(herd);
      } else {
        add_note(events, started.error());
      }
    } else {
      add_note(events, fmt::format("no speech model at {} · right-click → voice", path_text(model)));
    }
  }
  if (state.listening) {
    // A hold that reaches kMaxHoldSecs is stopped as if V were let go; since pressed stays false,
    // no new listening starts until V is released and pressed again.
    if (now - state.listening->started < kMaxHoldSecs) {
      add_note(events, "● listening · let go of V to send");
    } else {
      stop_listening(state, herd, now, model, events);
    }
  }
  return change;
}

std::optional<float> listening_level(const VoiceState& state) {
  if (!state.listening) return std::nullopt;
  return state.listening->level->load(std::memory_order_relaxed);
}

bool transcribing(const VoiceState& state) { return state.transcribing || state.stopping.has_value(); }

std::optional<DownloadProgress> download_progress(const VoiceState& state) {
  if (!state.download) return std::nullopt;
  const SpeechModel& m = state.download->model;
  return DownloadProgress{m.name, state.download->progress(), m.size, m.mb};
}

void start_model_download(VoiceState& state, const SpeechModel& model, std::string_view base_url) {
  // A second start while a download is running is ignored.
  if (state.download) return;
  state.download = ModelDownload::start(model_target(model), model, model_url(base_url, model), state.wake);
}

void cancel_model_download(VoiceState& state) {
  if (state.download) state.download->cancel();
}

}  // namespace trovik
