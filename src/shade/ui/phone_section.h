#pragma once
// The panel's first section while the phone section is asked for: the QR code
// and the link a phone opens (the relay's pairing link while a relay link
// runs, else the phone server's URL), or, with neither running, a small form
// that connects a relay. Drawing only reads the view; the buttons' wishes are
// collected in PhoneSectionClicks and carried out after drawing. The RELAY
// field edits its text in place.

#include <imgui.h>

#include <optional>
#include <string>
#include <string_view>

#include "src/gui/gui_context.h"
#include "src/image/palette.h"
#include "src/image/text_inks.h"

namespace trovik {

// The relay the RELAY field suggests when left empty.
inline constexpr std::string_view kDefaultRelay = "https://relay.trovik.dev";

struct PhoneSectionView {
  const Palette& palette;
  const TextInks& inks;
  std::optional<std::string> pairing_link{};  // while a relay link runs
  std::string relay_address{};                // that link's relay
  std::string link_status{};                  // its last status text
  std::optional<std::string> phone_url{};     // while the phone server runs
  bool show_link_form = false;
  ImTextureID qr = nullptr;                   // the "phone-qr" texture, when there is one
};

enum class PhoneSectionKind : std::uint8_t { none, relay, network, link_form };

// Which view shows: the relay's, the network's, the form, or nothing.
[[nodiscard]] PhoneSectionKind phone_section_kind(const PhoneSectionView& view);
// 196 for a QR view, 56 for the form, 0 for nothing.
[[nodiscard]] float phone_section_height(PhoneSectionKind kind);

struct PhoneSectionClicks {
  bool hide_section = false;                // show_phone off
  bool hide_link_form = false;              // show_link_form off
  std::optional<std::string> copy;          // copy this link
  std::optional<std::string> connect;       // connect the relay at this address
};

// Draws the section from the layout cursor at its height and moves the
// cursor below it. Nothing to show asks to hide the section and takes no room.
void draw_phone_section(const GuiContext& gui, const PhoneSectionView& view, std::string& relay_field,
                        PhoneSectionClicks& clicks);

struct ShadeApp;

// What the section shows of the application: the relay link, the phone
// server, the form's flag and the QR texture.
[[nodiscard]] PhoneSectionView phone_section_view(const ShadeApp& app);

}  // namespace trovik
