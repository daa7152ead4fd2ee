#pragma once
// What the application object uses of the window shell, as one small
// interface: the real one wraps the shell's GuiContext, tests use a fake and
// run the whole per-frame logic with no window.

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "src/base/wake.h"
#include "src/gui/events.h"
#include "src/image/encode.h"
#include "src/gui/texture.h"
#include "src/gui/window.h"
#include "src/image/palette.h"
#include "src/image/text_inks.h"

namespace trovik {

class UiHost {
 public:
  virtual ~UiHost() = default;

  // Input time of the frame, seconds since the GUI started.
  [[nodiscard]] virtual double now() const = 0;
  [[nodiscard]] virtual std::span<const GuiEvent> events() const = 0;
  // A text field holds keyboard focus.
  [[nodiscard]] virtual bool widget_has_keyboard_focus() const = 0;
  // Keys held now in the main window, and the modifiers; nothing is held
  // while the window lacks the focus.
  [[nodiscard]] virtual bool key_down(Key) const { return false; }
  [[nodiscard]] virtual Mods modifiers() const { return {}; }

  virtual void send(WindowCommand command) = 0;
  virtual void request_repaint_after(double seconds) = 0;
  [[nodiscard]] virtual WakeUi wake_ui() const = 0;

  [[nodiscard]] virtual float zoom() const = 0;
  virtual void set_zoom(float zoom) = 0;
  // Styles the toolkit's own widgets from the palette and its text colours.
  virtual void apply_visuals(const Palette& palette, const TextInks& inks) = 0;
  virtual void copy_text(const std::string& text) = 0;
  [[nodiscard]] virtual std::expected<Texture, std::string> load_texture(std::string_view name,
                                                                         const RgbaImage& image) = 0;
};

}  // namespace trovik
