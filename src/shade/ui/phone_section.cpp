/*
 * Draws the phone section in one of three layouts: a QR view for a running relay link, a QR view
 * for the phone server's URL, or a form that connects a relay. phone_section_view gathers this
 * state from the ShadeApp. phone_section_kind picks the layout with the relay first.
 * draw_phone_section fills the area at the layout cursor and passes to qr_view or link_form, which
 * record presses in PhoneSectionClicks. The RELAY text lives in a caller-owned string, so edits
 * persist across frames.
 */
#include "src/shade/ui/phone_section.h"


#include <algorithm>
#include <string>

#include "src/shade/app.h"
#include "src/shade/remote.h"
#include "src/shade/ui/hover_text.h"
#include "src/shade/ui/paint.h"
#include "src/shade/ui/paint_text.h"
#include "src/shade/ui/text_field.h"
#include "src/shade/ui/window_size.h"

namespace trovik {

namespace {

// Screen-space bounds of the section being drawn.
struct Area {
  float x0, y0, x1, y1;
};

// Phone-section buttons are always enabled and never latched; only the click is used.
bool button_at(const GuiContext& gui, const PhoneSectionView& v, ImVec2 at, std::string_view label, float width) {
  ImGui::SetCursorScreenPos(at);
  return bevel_button(gui, v.palette, v.inks, label, width, Latched::no, Enabled::yes).clicked;
}

// The RELAY field over its well; true when it lost the focus through Enter.
bool relay_field_at(const GuiContext& gui, const PhoneSectionView& v, ImVec2 min, ImVec2 max, const std::string& hint,
                    std::string& text) {
  // Both layouts use the same field id; only one layout draws in a frame.
  ImGui::PushID("qr_field");
  const FieldResponse field =
      well_text_field(gui, v.palette, v.inks, Rect{min, max}, 10.5f, "##RELAY", hint.c_str(), text);
  ImGui::PopID();
  return left_by_enter(gui, field);
}

bool connect_at(const GuiContext& gui, const PhoneSectionView& v, ImVec2 at) {
  ImGui::PushID("qr_go");
  const bool clicked = button_at(gui, v, at, "CONNECT", 78);
  ImGui::PopID();
  return clicked;
}

void qr_view(const GuiContext& gui, const PhoneSectionView& v, PhoneSectionKind kind, const Area& a,
             std::string& relay_field, PhoneSectionClicks& clicks) {
  const Inks& on = v.inks.panel;
  ImDrawList& painter = *ImGui::GetWindowDrawList();
  // The dereference relies on phone_section_kind: relay is chosen only with pairing_link set, and
  // network only with phone_url set.
  const std::string link = kind == PhoneSectionKind::relay ? *v.pairing_link : *v.phone_url;
  // The white square spans x0+5 to x0+159, leaving a 3-px margin around the 148-px QR image. It is
  // painted even when no texture exists.
  painter.AddRectFilled(ImVec2(a.x0 - 3 + 8, a.y0 - 3 + 8), ImVec2(a.x0 + 156 + 3, a.y0 + 156 + 3),
                        IM_COL32(255, 255, 255, 255));
  if (v.qr) painter.AddImage(v.qr, ImVec2(a.x0 + 8, a.y0 + 8), ImVec2(a.x0 + 156, a.y0 + 156));

  // The text column starts 13 px right of the white square.
  const float x = a.x0 + 172;
  if (kind == PhoneSectionKind::network) {
    paint_text(painter, gui, 11, ImVec2(x, a.y0 + 20), Anchor::left, on.lcd, "YOUR PHONE");
    paint_text(painter, gui, 9.5f, ImVec2(x, a.y0 + 38), Anchor::left, on.fg,
               "scan this on a phone on the same network or tailnet.");
    paint_text(painter, gui, 9.5f, ImVec2(x, a.y0 + 52), Anchor::left, on.fg,
               "it gets this inbox, the questions, and the same 1 2 3.");
  } else {
    paint_text(painter, gui, 11, ImVec2(x, a.y0 + 20), Anchor::left, on.lcd, "YOUR PHONE \u00b7 ANYWHERE");
    paint_text(painter, gui, 9.5f, ImVec2(x, a.y0 + 38), Anchor::left, on.fg,
               "scan this once; the key is in the link and never reaches the relay.");
    // Why the link connects again can be long: the whole line shows on hover.
    paint_cut_text(painter, gui, 9.5f, ImVec2(x, a.y0 + 56), on.dim, v.relay_address + " \u00b7 " + v.link_status,
                   a.x1 - 8 - x, a.y0 + 48, 16);
  }
  paint_text(painter, gui, 8.5f, ImVec2(x, a.y0 + 72), Anchor::left, on.dim, link);

  if (kind == PhoneSectionKind::network) {
    paint_text(painter, gui, 9, ImVec2(x, a.y0 + 100), Anchor::left, on.dim, "RELAY");
    // The hint names the default relay and what a relay adds.
    const std::string hint = std::string(kDefaultRelay) + "  (anywhere, with notifications)";
    const bool enter = relay_field_at(gui, v, ImVec2(x + 44, a.y0 + 90), ImVec2(a.x1 - 92, a.y0 + 110), hint, relay_field);
    // CONNECT or Enter both send the field's text as typed, which may be empty.
    if (connect_at(gui, v, ImVec2(a.x1 - 86, a.y0 + 90)) || enter) clicks.connect = relay_field;
  }
  // The copied link is the one shown: the pairing link in the relay view, the phone URL otherwise.
  if (button_at(gui, v, ImVec2(x, a.y1 - 30), "COPY LINK", 96)) clicks.copy = link;
  if (button_at(gui, v, ImVec2(x + 104, a.y1 - 30), "HIDE", 60)) clicks.hide_section = true;
  // The form only ever shows when there is no QR.
  if (v.show_link_form) clicks.hide_link_form = true;
}

void link_form(const GuiContext& gui, const PhoneSectionView& v, const Area& a, std::string& relay_field,
               PhoneSectionClicks& clicks) {
  const Inks& on = v.inks.panel;
  ImDrawList& painter = *ImGui::GetWindowDrawList();
  paint_text(painter, gui, 9.5f, ImVec2(a.x0 + 8, a.y0 + 13), Anchor::left, on.fg,
             "YOUR PHONE \u00b7 ANYWHERE: connect to a relay, then scan the QR it gives you.");
  paint_text(painter, gui, 9, ImVec2(a.x0 + 8, a.y0 + 38), Anchor::left, on.dim, "RELAY");
  // On the form, the hint is just the default relay's address.
  const bool enter = relay_field_at(gui, v, ImVec2(a.x0 + 52, a.y0 + 28), ImVec2(a.x1 - 158, a.y0 + 48),
                                    std::string(kDefaultRelay), relay_field);
  if (connect_at(gui, v, ImVec2(a.x1 - 152, a.y0 + 28)) || enter) clicks.connect = relay_field;
  if (button_at(gui, v, ImVec2(a.x1 - 68, a.y0 + 28), "HIDE", 60)) {
    // HIDE on the form clears both flags, so reopening the section does not bring the form back by
    // itself.
    clicks.hide_section = true;
    clicks.hide_link_form = true;
  }
}

}  // namespace

PhoneSectionKind phone_section_kind(const PhoneSectionView& view) {
  // A running relay link wins over the phone server, and either wins over the form.
  if (view.pairing_link) return PhoneSectionKind::relay;
  if (view.phone_url) return PhoneSectionKind::network;
  if (view.show_link_form) return PhoneSectionKind::link_form;
  return PhoneSectionKind::none;
}

float phone_section_height(PhoneSectionKind kind) {
  switch (kind) {
    case PhoneSectionKind::relay:
    case PhoneSectionKind::network: return kPhoneHeight;
    case PhoneSectionKind::link_form: return kLinkFormHeight;
    case PhoneSectionKind::none: return 0;
  }
  // Reached only for a value outside the enumerators.
  return 0;
}

void draw_phone_section(const GuiContext& gui, const PhoneSectionView& view, std::string& relay_field,
                        PhoneSectionClicks& clicks) {
  const PhoneSectionKind kind = phone_section_kind(view);
  if (kind == PhoneSectionKind::none) {
    // The function returns before painting or moving the cursor, so the section takes no height.
    clicks.hide_section = true;
    return;
  }
  const float height = phone_section_height(kind);
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  const Area area{min.x, min.y, min.x + width, min.y + height};
  ImDrawList& painter = *ImGui::GetWindowDrawList();
  painter.AddRectFilled(min, ImVec2(area.x1, area.y1), im_colour(view.palette.panel));
  // The same panel fill and 1-px bg bottom line as the panel's other sections.
  painter.AddRectFilled(ImVec2(area.x0, area.y1 - 1), ImVec2(area.x1, area.y1), im_colour(view.palette.bg));
  ImGui::PushID("phone_section");
  if (kind == PhoneSectionKind::link_form) {
    link_form(gui, view, area, relay_field, clicks);
  } else {
    qr_view(gui, view, kind, area, relay_field, clicks);
  }
  ImGui::PopID();
  // The cursor is left at the bottom so the next panel section follows directly.
  ImGui::SetCursorScreenPos(ImVec2(area.x0, area.y1));
}

PhoneSectionView phone_section_view(const ShadeApp& app) {
  PhoneSectionView view{.palette = app.look.palette, .inks = app.look.inks};
  // The pairing link, relay address and status are filled only while a relay link exists. The
  // phone URL is read either way.
  if (app.remote.link) {
    view.pairing_link = relay_pairing_link(app);
    view.relay_address = app.remote.link->relay;
    view.link_status = app.remote.link_status;
  }
  view.phone_url = phone_address(app);
  view.show_link_form = app.view.show_link_form;
  // The texture id stays null without a QR image, and qr_view then draws only the white square.
  if (app.remote.qr) view.qr = app.remote.qr->id();
  return view;
}

}  // namespace trovik
