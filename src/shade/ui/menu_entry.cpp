/*
 * Paints menu rows onto the window's draw list over ImGui items: the item gives layout space,
 * hover and click, while text and fills are drawn by hand in the look's font and colours.
 * menu_look maps palette and inks to the menu's colours, and menu_entry paints a full row.
 * menu_row wraps a row in a disabled state, and scoped_ui adds an ID scope around that. Notes and
 * separators reserve their space with a Dummy before painting over it.
 */
#include "src/shade/ui/menu_entry.h"

#include <algorithm>
#include <limits>

namespace trovik {

namespace {

// Measures the text unwrapped at the look's size, in the look's font or the current one when the
// look has none.
ImVec2 text_size(const MenuLook& look, std::string_view text) {
  ImFont* font = look.font != nullptr ? look.font : ImGui::GetFont();
  return font->CalcTextSizeA(look.font_size, std::numeric_limits<float>::max(), 0.0f, text.data(),
                             text.data() + text.size());
}

// Text anchored at a point: `ax` 0 left, 0.5 centre, 1 right; always centred
// vertically on y. Disabled blocks fade it through the style's alpha.
void text_at(ImDrawList& painter, const MenuLook& look, float x, float y, float ax, Rgba colour,
             std::string_view text) {
  // E.g. a 40-point-wide text with ax 0.5 at x 100 starts at 80, and one 14 points high at y 50
  // starts at 43.
  const ImVec2 size = text_size(look, text);
  ImFont* font = look.font != nullptr ? look.font : ImGui::GetFont();
  painter.AddText(font, look.font_size, ImVec2(x - size.x * ax, y - size.y * 0.5f),
                  ImGui::GetColorU32(im_colour(colour)), text.data(), text.data() + text.size());
}

}  // namespace

MenuLook menu_look(const Palette& palette, const TextInks& inks, const GuiContext& gui) {
  return MenuLook{.font = gui.font(FontFamily::monospace, kMenuFontSize),
                  .font_size = kMenuFontSize,
                  .fill = palette.sel,
                  .on = inks.sel.sel_fg,
                  .text = inks.btn.fg,
                  .weak = inks.btn.dim,
                  .line = palette.bg,
                  .outline = palette.edge,
                  .face = palette.btn,
                  .list_text = inks.panel.fg,
                  .field_text = inks.well.fg};
}

EntryColours entry_colours(const MenuLook& look, bool highlighted) {
  // The value's colour on a highlighted row comes from the highlighted text colour passed through
  // scaled_all at 0.7, rounded to nearest.
  if (highlighted) return {.filled = true, .label = look.on, .value = scaled_all(look.on, 0.7f, Rounding::nearest)};
  return {.filled = false, .label = look.text, .value = look.weak};
}

RowResponse menu_entry(const MenuLook& look, float width, Check check, std::string_view label,
                       std::string_view value, bool arrow, bool selected) {
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const ImVec2 size(std::max(width, 1.0f), kMenuRowHeight);
  const ImVec2 max(min.x + size.x, min.y + size.y);
  RowResponse response;
  // The top is in the window's content coordinates, with the scroll added back; e.g. a row at
  // screen y 350 in a window at 300 scrolled by 20 gives 70.
  response.top = min.y - ImGui::GetWindowPos().y + ImGui::GetScrollY();
  // The button comes before any painting, so this frame's hover picks the colours.
  response.clicked = ImGui::InvisibleButton("##row", size);
  // Inside a disabled block ImGui reports no hover and no click.
  response.hovered = ImGui::IsItemHovered();
  const EntryColours colours = entry_colours(look, selected || response.hovered);

  ImDrawList& painter = *ImGui::GetWindowDrawList();
  if (colours.filled) painter.AddRectFilled(min, max, ImGui::GetColorU32(im_colour(look.fill)));
  const float y = (min.y + max.y) * 0.5f;
  // The check mark is centred at 10 points, in the gap left of the label that starts at 20.
  if (check == Check::on) text_at(painter, look, min.x + 10, y, 0.5f, colours.label, "\u2714");
  text_at(painter, look, min.x + 20, y, 0.0f, colours.label, label);
  // Right-hand parts are laid out from the end inward: the arrow takes 14 points and the value
  // ends to its left.
  float right = max.x - kRowEndMargin;
  if (arrow) {
    text_at(painter, look, right, y, 1.0f, colours.label, "\u23f5");
    right -= 14;
  }
  if (!value.empty()) text_at(painter, look, right, y, 1.0f, colours.value, value);
  return response;
}

RowResponse menu_row(const MenuLook& look, float width, Enabled enabled, std::string_view label) {
  const bool disabled = enabled == Enabled::no;
  if (disabled) ImGui::BeginDisabled();
  const RowResponse response = menu_entry(look, width, Check::none, label, {}, false, false);
  if (disabled) ImGui::EndDisabled();
  return response;
}

RowResponse scoped_ui(const MenuLook& look, float width, Enabled enabled, std::string_view label) {
  // Adding the label to the ID stack makes the button's ID depend on the row's text as well as its
  // position.
  ImGui::PushID(label.data(), label.data() + label.size());
  const RowResponse response = menu_row(look, width, enabled, label);
  ImGui::PopID();
  return response;
}

void settings_note(const MenuLook& look, float width, std::string_view text) {
  const ImVec2 min = ImGui::GetCursorScreenPos();
  // A note longer than its row wraps, keeping the rows' right margin.
  const float wrap = std::max(width - kNoteIndent - kRowEndMargin, 1.0f);
  ImFont* font = look.font != nullptr ? look.font : ImGui::GetFont();
  const char* end = text.data() + text.size();
  const ImVec2 size = font->CalcTextSizeA(look.font_size, std::numeric_limits<float>::max(), wrap, text.data(), end);
  // A one-line note keeps kNoteHeight; a taller text keeps the same spare space, e.g. font 11 and
  // text measured 26 points high give 26 + (16 − 11) = 31.
  const float height = std::max(kNoteHeight, size.y + (kNoteHeight - look.font_size));
  // The Dummy reserves the note's space and becomes the item that hover tests.
  ImGui::Dummy(ImVec2(kNoteIndent + size.x, height));
  const ImVec2 at(min.x + kNoteIndent, min.y + (height - size.y) * 0.5f);
  ImGui::GetWindowDrawList()->AddText(font, look.font_size, at, ImGui::GetColorU32(im_colour(look.weak)), text.data(),
                                      end, wrap);
}

void menu_separator(const MenuLook& look, float width) {
  const ImVec2 min = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(width, kSeparatorHeight));
  // The 1-point line is centred vertically in the separator's 6 points.
  const float y = min.y + kSeparatorHeight * 0.5f;
  ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(min.x, y - 0.5f), ImVec2(min.x + width, y + 0.5f),
                                            im_colour(look.line));
}

}  // namespace trovik
