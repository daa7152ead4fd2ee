/*
 * Forwards the shell's per-frame calls: logic runs shade_logic through a GuiHost made on the spot,
 * ui draws the frame with the kept FrameUi, and make_gui_app builds the object through a host too.
 */
#include "src/shade/ui/gui_app.h"

#include "src/shade/ui/gui_host.h"

namespace trovik {

void ShadeGuiApp::logic(GuiContext& gui) {
  GuiHost host(gui);
  shade_logic(*app_, host);
}

void ShadeGuiApp::ui(GuiContext& gui) { run_frame_ui(*app_, ui_, gui); }

std::unique_ptr<ShadeGuiApp> make_gui_app(GuiContext& gui, LaunchOptions options,
                                          LoadedSettings<ShadeSettings> settings,
                                          std::vector<std::string> start_notes) {
  GuiHost host(gui);
  return std::make_unique<ShadeGuiApp>(
      make_shade_app(host, std::move(options), std::move(settings), std::move(start_notes)));
}

}  // namespace trovik
