#pragma once
// The window side of the shell: how the main window is made, the commands the
// application sends it, what it can learn about it, and the extra borderless
// windows (menus) it may show beside it.

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "src/gui/events.h"
#include "src/image/encode.h"

namespace trovik {

enum class FontFamily : std::uint8_t { monospace, proportional };

// Each family is loaded at each of its sizes; text at other sizes is scaled
// from the nearest one.
struct FontSetup {
  std::vector<float> monospace_sizes{8, 9, 10, 11, 12, 13};
  std::vector<float> proportional_sizes{13};
  FontFamily default_family = FontFamily::monospace;
  float default_size = 13;
};

// Sizes here are pixels at zoom 1, as the window first appears.
struct WindowDescription {
  std::string title;
  ImVec2 inner_size{800, 600};
  std::optional<ImVec2> min_inner_size;
  bool resizable = true;
  bool decorations = true;
  bool always_on_top = false;
  std::optional<RgbaImage> icon;
  FontSetup fonts;
};

// trovik's bar window: "TROVIK", 680 × 30 (at least 360 × 30), resizable, no
// decorations, always on top, with the built-in icon.
[[nodiscard]] WindowDescription trovik_window();

// Window commands; sizes and positions in points (pixels = points × zoom).
// They are carried out after the frame is drawn, in the order sent.
struct SetInnerSize { ImVec2 size; };
struct SetMinInnerSize { ImVec2 size; };
struct SetMaxInnerSize { ImVec2 size; };
struct SetOuterPosition { ImVec2 pos; };  // screen points
struct MinimizeWindow {};
struct CloseWindow {};                    // ends the shell after this frame
struct TakeScreenshot {};                 // answered by a Screenshot event after the capture
struct FocusWindow {};
struct StartWindowDrag {};                // the window follows the pointer while the primary button is held
using WindowCommand = std::variant<SetInnerSize, SetMinInnerSize, SetMaxInnerSize, SetOuterPosition,
                                   MinimizeWindow, CloseWindow, TakeScreenshot, FocusWindow, StartWindowDrag>;

// The main window as it is at the start of the frame, in points.
struct ViewportInfo {
  std::uint32_t native_id = 0;             // the SDL window id
  ImVec2 inner_size;
  std::optional<ImVec2> inner_origin;      // screen position of the inner top-left corner
  std::optional<ImVec2> outer_position;
  std::optional<ImVec2> monitor_size;
  bool focused = false;
  bool minimized = false;
};

enum class ExtraWindowKind : std::uint8_t {
  popup_menu,  // a pop-up menu where the platform knows window types
  tool,        // borderless, always on top, no taskbar entry
};

// An extra window as the application describes it in one frame. A window not
// described in a frame is closed at the end of that frame.
struct ExtraWindow {
  std::string id;        // identity across frames and the native title
  ImVec2 position;       // screen points
  ImVec2 size;           // inner size, points
  bool visible = true;   // an invisible window still runs its body (to measure it)
  bool take_focus = false;  // asks for keyboard focus when it is first shown
  ExtraWindowKind kind = ExtraWindowKind::popup_menu;
};

// What an extra window's body learns of its window in this frame.
struct WindowFrame {
  std::span<const GuiEvent> events;  // key presses and pointer buttons sent to this window
  bool focused = false;
  bool close_requested = false;      // the system asked this window to close
  std::uint32_t native_id = 0;
  ImVec2 size;                       // inner size, points
};

// Runs inside the extra window's own ImGui context, in a root window that
// fills it; draw with ImGui as usual.
using WindowBody = std::function<void(const WindowFrame&)>;

}  // namespace trovik
