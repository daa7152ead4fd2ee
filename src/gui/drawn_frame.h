#pragma once
// What the window shows, kept so that a frame whose drawing is the same as the
// one on screen need not be painted and presented again. The bar repaints on
// a steady pace while it waits on its channels; most of those frames draw
// what is already there, and painting them is most of an idle bar's cost.

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace trovik {

// Every GPU texture made or freed: GL reuses freed names, so draw lists that
// name the same texture can show other pixels after one of these.
void textures_changed();
[[nodiscard]] std::uint64_t texture_generation();

class DrawnFrame {
 public:
  // True when the frame described by `draw_data` (drawn over `clear`, with
  // the textures as they are now) paints the same pixels as the frame last
  // remembered. Keeps the frame's description either way, for `remember`.
  [[nodiscard]] bool repeats(const ImDrawData& draw_data, const ImVec4& clear);
  // The frame just compared is now on screen.
  void remember();
  // What is on screen is no longer known (exposed, resized, shown again).
  void forget() { shown_valid_ = false; }

 private:
  std::vector<std::byte> shown_;
  std::vector<std::byte> next_;
  bool shown_valid_ = false;
};

}  // namespace trovik
