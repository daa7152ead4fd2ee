#pragma once
// What the menus picked in one frame, carried out after the menus are drawn:
// the voice rows, looks and skins, zoom, the phone server and relay, the
// phone link and the debug report on the clipboard, the forms and the panel,
// menus, quit.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "src/shade/app.h"
#include "src/shade/ui_host.h"
#include "src/shade/voice_ops.h"

namespace trovik {

// Offered in the Link form while its field is empty.
inline constexpr std::string_view kDefaultRelayAddress = "https://relay.trovik.dev";
inline constexpr std::size_t kReportLines = 150;
inline constexpr std::size_t kReportBytes = 24'576;

// Empty or false when nothing was picked.
struct MenuAction {
  std::optional<std::string> skin{};  // a look name, or "wsz:" and a file in the skins folder
  std::optional<float> zoom{};
  bool show_phone = false;
  bool copy_phone_link = false;
  bool disconnect_relay = false;
  bool show_link_form = false;
  bool show_new_agent = false;
  bool copy_debug_report = false;
  bool quit = false;
  std::optional<bool> phone{};        // serve the inbox on or off
  std::optional<bool> menu_system{};  // true: the system's menus; false: the skinned ones
  VoiceOp voice = VoiceOp::none;
  std::size_t model = 0;                    // start_download: which offered model
  std::optional<std::string> model_path{};  // the model field's text when it lost the focus
};

// Carries out the set fields in this order: the model path, the voice row,
// the debug report, the menu style, the new-agent form, the phone server, the relay, the Link
// form, the phone section, the phone link, the look, the zoom, quit.
void menu_action(ShadeApp& app, UiHost& host, const MenuAction& action, double now);

// The zoom setting, saved; the window is sized again at the new zoom.
void zoom_to(ShadeApp& app, UiHost& host, float zoom);
// The link on the clipboard, and the note "phone link copied".
void copy_phone_link(ShadeApp& app, UiHost& host, const std::string& link, double now);

// The newest lines of the log: at most kReportLines, at most kReportBytes
// (each line with its break), but always the newest line; joined by "\n".
[[nodiscard]] std::string debug_report_tail(std::string_view log);
// "debug report · {build}\n```jsonl\n{tail}\n```\n".
[[nodiscard]] std::string debug_report(std::string_view build, std::string_view tail);

}  // namespace trovik
