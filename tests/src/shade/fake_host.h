#pragma once
// A UiHost with no window: tests set the time and the frame's events and read
// back what the application asked of the window.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "src/shade/ui_host.h"

namespace trovik::testing {

class FakeHost : public UiHost {
 public:
  double time = 0;
  std::vector<GuiEvent> frame_events;
  bool text_focus = false;
  std::vector<Key> held;  // keys down in the window
  Mods held_mods;
  std::vector<WindowCommand> commands;
  std::vector<double> repaints;
  float zoom_factor = 1;
  std::vector<Palette> visuals;
  std::vector<TextInks> visual_inks;  // handed over with each palette
  std::vector<std::string> clipboard;

  [[nodiscard]] double now() const override { return time; }
  [[nodiscard]] std::span<const GuiEvent> events() const override { return frame_events; }
  [[nodiscard]] bool widget_has_keyboard_focus() const override { return text_focus; }
  [[nodiscard]] bool key_down(Key key) const override {
    return std::find(held.begin(), held.end(), key) != held.end();
  }
  [[nodiscard]] Mods modifiers() const override { return held_mods; }
  void send(WindowCommand command) override { commands.push_back(std::move(command)); }
  void request_repaint_after(double seconds) override { repaints.push_back(seconds); }
  // Counts every wake, from any thread, so that a test can run its next frame
  // only when the window would have been woken.
  [[nodiscard]] WakeUi wake_ui() const override {
    return [count = wake_count_] {
      {
        std::lock_guard lock(count->mutex);
        ++count->wakes;
      }
      count->changed.notify_all();
    };
  }
  [[nodiscard]] int wakes() const {
    std::lock_guard lock(wake_count_->mutex);
    return wake_count_->wakes;
  }
  // Waits until more than `seen` wakes were counted; false when `limit` passes first.
  [[nodiscard]] bool wait_for_wake(int seen, std::chrono::steady_clock::duration limit) const {
    std::unique_lock lock(wake_count_->mutex);
    return wake_count_->changed.wait_for(lock, limit, [&] { return wake_count_->wakes > seen; });
  }
  [[nodiscard]] float zoom() const override { return zoom_factor; }
  void set_zoom(float zoom) override { zoom_factor = zoom; }
  void apply_visuals(const Palette& palette, const TextInks& inks) override {
    visuals.push_back(palette);
    visual_inks.push_back(inks);
  }
  void copy_text(const std::string& text) override { clipboard.push_back(text); }
  [[nodiscard]] std::expected<Texture, std::string> load_texture(std::string_view, const RgbaImage&) override {
    return Texture{};
  }

  // One key press in this frame's events.
  void press(Key key, Mods mods = {}) { frame_events.emplace_back(std::in_place_type<KeyPress>, key, mods, false); }
  // Starts the next frame at `t`: the events and commands of the last are gone.
  void next_frame(double t) {
    time = t;
    frame_events.clear();
    commands.clear();
    repaints.clear();
  }
  template <class C>
  [[nodiscard]] bool sent() const {
    for (const auto& c : commands)
      if (std::holds_alternative<C>(c)) return true;
    return false;
  }

 private:
  struct WakeCount {
    std::mutex mutex;
    std::condition_variable changed;
    int wakes = 0;
  };
  std::shared_ptr<WakeCount> wake_count_ = std::make_shared<WakeCount>();
};

}  // namespace trovik::testing
