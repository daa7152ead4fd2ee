/*
 * Adapts GuiContext to the UiHost interface, forwarding each call unchanged; only apply_visuals is
 * defined out of line. A GuiHost holds only a reference, so it must not outlive its context, and
 * the callers shown make one on the stack for each use.
 */
#pragma once
// The UiHost of a real window: the shell's GuiContext.

#include "src/gui/gui_context.h"
#include "src/shade/ui_host.h"

namespace trovik {

class GuiHost final : public UiHost {
 public:
  explicit GuiHost(GuiContext& gui) : gui_(gui) {}

  [[nodiscard]] double now() const override { return gui_.now(); }
  [[nodiscard]] std::span<const GuiEvent> events() const override { return gui_.events(); }
  [[nodiscard]] bool widget_has_keyboard_focus() const override { return gui_.widget_has_keyboard_focus(); }
  [[nodiscard]] bool key_down(Key key) const override { return gui_.key_down(key); }
  [[nodiscard]] Mods modifiers() const override { return gui_.modifiers(); }
  void send(WindowCommand command) override { gui_.send(std::move(command)); }
  void request_repaint_after(double seconds) override { gui_.request_repaint_after(seconds); }
  [[nodiscard]] WakeUi wake_ui() const override { return gui_.wake_ui(); }
  [[nodiscard]] float zoom() const override { return gui_.zoom(); }
  void set_zoom(float zoom) override { gui_.set_zoom(zoom); }
  void apply_visuals(const Palette& palette, const TextInks& inks) override;
  void copy_text(const std::string& text) override { gui_.copy_text(text); }
  [[nodiscard]] std::expected<Texture, std::string> load_texture(std::string_view name,
                                                                 const RgbaImage& image) override {
    return gui_.load_texture(name, image);
  }

 private:
  // A reference member: every copy of the host works on the same context, and a host cannot be
  // assigned to point at another.
  GuiContext& gui_;
};

}  // namespace trovik
