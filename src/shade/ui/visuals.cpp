/*
 * Converts the palette's 8-bit colours into the toolkit's two colour forms, and rewrites a style's
 * colour table from a palette and its text inks. The colours are reset to the dark preset first,
 * so any slot not set here keeps the preset's value rather than one left by an earlier palette.
 */
#include "src/shade/ui/visuals.h"

namespace trovik {

ImVec4 to_imvec4(Rgba c) {
  // Each channel is divided by 255, so 128 becomes about 0.502.
  return {static_cast<float>(c.r) / 255.0f, static_cast<float>(c.g) / 255.0f, static_cast<float>(c.b) / 255.0f,
          static_cast<float>(c.a) / 255.0f};
}

// Packs the four bytes into the toolkit's 32-bit colour with no scaling.
ImU32 to_imu32(Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }

void apply_palette_style(ImGuiStyle& style, const Palette& p, const TextInks& inks) {
  // Sizes stay (the shell scales them with the zoom); only colours, corners
  // and outlines change.
  ImGui::StyleColorsDark(&style);
  ImVec4* c = style.Colors;
  c[ImGuiCol_Text] = to_imvec4(inks.btn.fg);
  c[ImGuiCol_TextDisabled] = to_imvec4(inks.well.dim);
  c[ImGuiCol_WindowBg] = to_imvec4(p.btn);
  c[ImGuiCol_ChildBg] = to_imvec4(p.panel);
  c[ImGuiCol_PopupBg] = to_imvec4(p.btn);
  c[ImGuiCol_MenuBarBg] = to_imvec4(p.panel);
  c[ImGuiCol_Border] = to_imvec4(p.edge);
  c[ImGuiCol_BorderShadow] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_Separator] = to_imvec4(p.bg);
  // Text fields sit in wells.
  c[ImGuiCol_FrameBg] = to_imvec4(p.well);
  // Normal, hovered and active fields all share the well colour, so a field does not change colour
  // under the mouse.
  c[ImGuiCol_FrameBgHovered] = to_imvec4(p.well);
  c[ImGuiCol_FrameBgActive] = to_imvec4(p.well);
  c[ImGuiCol_Button] = to_imvec4(p.btn);
  c[ImGuiCol_ButtonHovered] = to_imvec4(p.edge);
  c[ImGuiCol_ButtonActive] = to_imvec4(p.sel);
  c[ImGuiCol_Header] = to_imvec4(p.sel);
  c[ImGuiCol_HeaderHovered] = to_imvec4(p.edge);
  c[ImGuiCol_HeaderActive] = to_imvec4(p.sel);
  c[ImGuiCol_SliderGrab] = to_imvec4(p.btnedge);
  c[ImGuiCol_SliderGrabActive] = to_imvec4(p.sel);
  c[ImGuiCol_CheckMark] = to_imvec4(p.hi);
  c[ImGuiCol_TextSelectedBg] = to_imvec4(p.sel);
  c[ImGuiCol_NavHighlight] = to_imvec4(p.sel_fg);
  c[ImGuiCol_ScrollbarBg] = to_imvec4(p.panel);
  c[ImGuiCol_TableRowBgAlt] = to_imvec4(p.panel);

  // Zero rounding everywhere gives square corners, and windows and pop-ups get 1-point outlines.
  style.WindowRounding = style.ChildRounding = style.FrameRounding = style.PopupRounding = 0;
  style.ScrollbarRounding = style.GrabRounding = style.TabRounding = 0;
  style.WindowBorderSize = 1;
  style.PopupBorderSize = 1;
}

}  // namespace trovik
