#pragma once
// The application object as the window shell calls it: each frame the logic
// on a GuiHost, then the drawing, which reads the application object and
// collects what was clicked; src/shade carries that out after drawing
// (`carry_out_frame_actions`). The drawing side's own state (the panel's and
// the menus') lives here beside the object.

#include <memory>
#include <string>
#include <vector>

#include "src/gui/shell.h"
#include "src/shade/app.h"
#include "src/shade/ui/frame_ui.h"

namespace trovik {

class ShadeGuiApp final : public GuiApp {
 public:
  explicit ShadeGuiApp(std::unique_ptr<ShadeApp> app) : app_(std::move(app)) {}

  void logic(GuiContext& gui) override;
  void ui(GuiContext& gui) override;

  [[nodiscard]] ShadeApp& app() { return *app_; }
  [[nodiscard]] const ShadeApp& app() const { return *app_; }
  [[nodiscard]] FrameUi& frame_ui() { return ui_; }

 private:
  std::unique_ptr<ShadeApp> app_;
  FrameUi ui_;
};

// Builds the application object on the shell's context and wraps it.
[[nodiscard]] std::unique_ptr<ShadeGuiApp> make_gui_app(GuiContext& gui, LaunchOptions options,
                                                        LoadedSettings<ShadeSettings> settings,
                                                        std::vector<std::string> start_notes);

}  // namespace trovik
