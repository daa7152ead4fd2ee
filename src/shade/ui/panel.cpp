/*
 * Draws the panel below the bar as stacked full-width sections. Each section starts at the ImGui
 * layout cursor and moves the cursor below itself. draw_panel zeroes item spacing so that sections
 * abut. It then draws, in order: the phone section when asked for, the new-agent form, either the
 * set-up help or the empty notice, one card per row, and the footer. No button acts while drawing;
 * presses are written into PanelClicks and carried out by the caller afterwards.
 */
#include "src/shade/ui/panel.h"

#include <algorithm>

#include "core/herd/texts.h"
#include "src/shade/ui/hover_text.h"
#include "src/shade/ui/paint.h"
#include "src/shade/ui/paint_text.h"

namespace trovik {

namespace {

// The footer's 22 px holds the 20-px button drawn one pixel below its top, with a pixel to spare
// underneath.
constexpr float kSetupHeight = 104, kNoticeHeight = 26, kFooterHeight = 22;

// Screen-space bounds of one section; width equals x1 − x0.
struct Section {
  float x0, x1, y0, y1, width;
};

// Takes a full-width section of the given height at the layout cursor, filled
// with panel and closed by a 1-px line in bg.
Section section(const Palette& p, float height) {
  ImDrawList& painter = *ImGui::GetWindowDrawList();
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  const Section s{min.x, min.x + width, min.y, min.y + height, width};
  painter.AddRectFilled(min, ImVec2(s.x1, s.y1), im_colour(p.panel));
  // The bottom pixel row is overdrawn in bg, so adjacent sections are divided by a 1-px line
  // inside their own heights.
  painter.AddRectFilled(ImVec2(s.x0, s.y1 - 1), ImVec2(s.x0 + width, s.y1), im_colour(p.bg));
  return s;
}

bool button_at(CardContext& c, ImVec2 at, std::string_view label, float width, Latched latched, std::string_view hover) {
  // bevel_button lays itself out at the layout cursor, so the cursor is moved to the wanted spot
  // before each button.
  ImGui::SetCursorScreenPos(at);
  const ButtonResponse r = bevel_button(c.gui, c.palette, c.inks, label, width, latched, Enabled::yes);
  if (r.hovered && !hover.empty()) hover_text(hover);
  return r.clicked;
}

void setup_help(CardContext& c, const SetupHelp& setup, PanelClicks& clicks) {
  const Inks& on = c.inks.panel;
  ImDrawList& painter = *ImGui::GetWindowDrawList();
  const Section s = section(c.palette, kSetupHeight);
  const SetupTexts t = setup_texts(setup);
  const float x = s.x0 + 14;
  paint_text(painter, c.gui, 11, ImVec2(x, s.y0 + 14), Anchor::left, on.lcd, t.title);
  paint_text(painter, c.gui, 9.5f, ImVec2(x, s.y0 + 32), Anchor::left, on.fg,
             "TROVIK shows the agents Tavro runs: Claude Code, Codex, Pi, Hermes and more.");
  paint_text(painter, c.gui, 9.5f, ImVec2(x, s.y0 + 48), Anchor::left, on.fg, t.explanation);
  paint_text(painter, c.gui, 9.5f, ImVec2(x, s.y0 + 63), Anchor::left, on.lcd, t.command);
  // The id scope keeps these buttons' ImGui ids apart from same-labelled buttons in other
  // sections.
  ImGui::PushID("setup");
  if (button_at(c, ImVec2(s.x0 + 14, s.y1 - 28), t.button, 104, Latched::no, "")) {
    // The press follows the same test as setup_texts, so START TAVRO asks to start and INSTALL
    // TAVRO asks to install.
    clicks.setup = setup.exe ? SetupPress::start : SetupPress::install;
  }
  if (button_at(c, ImVec2(s.x0 + 124, s.y1 - 28), "COPY", 52, Latched::no, "copy it, to run it yourself")) {
    clicks.setup = SetupPress::copy;
  }
  if (button_at(c, ImVec2(s.x0 + 182, s.y1 - 28), "TRY THE DEMO", 100, Latched::no, "pretend agents, badged DEMO")) {
    clicks.setup = SetupPress::demo;
  }
  ImGui::PopID();
  // The note sits right of the third button, which ends at x0 + 282.
  if (setup.note) paint_text(painter, c.gui, 9, ImVec2(s.x0 + 294, s.y1 - 18), Anchor::left, on.dim, *setup.note);
  // Leaving the cursor at the section's bottom is what places the next section directly below.
  ImGui::SetCursorScreenPos(ImVec2(s.x0, s.y1));
}

void empty_notice(CardContext& c) {
  const Section s = section(c.palette, kNoticeHeight);
  paint_text(*ImGui::GetWindowDrawList(), c.gui, 10.5f, ImVec2(s.x0 + 14, (s.y0 + s.y1) / 2), Anchor::left,
             c.inks.panel.dim, "no agents yet \u00b7 + AGENT below, or start one in a Tavro pane");
  ImGui::SetCursorScreenPos(ImVec2(s.x0, s.y1));
}

Rgba connection_colour(const Inks& on, TavroState::Kind kind) {
  switch (kind) {
    case TavroState::Kind::demo: return on.amber;
    case TavroState::Kind::connecting: return on.dim;
    case TavroState::Kind::up: return on.lcd;
    case TavroState::Kind::down: return on.alert;
  }
  // Reached only for a value outside the four enumerators.
  return on.dim;
}

// The key help gives way before the connection label is cut below this many
// characters' room.
constexpr std::size_t kLeastLabelChars = 16;
constexpr float kFooterTextSize = 9.5f, kKeysSize = 8.5f, kFooterGap = 14;
constexpr std::string_view kKeys = "1 2 3 answer \u00b7 esc undo \u00b7 j k move \u00b7 e seen";

// Where the footer's texts may go: the label takes the room left of the
// counts and the key help, down to its least room; past that the key help
// gives way.
struct FooterRoom {
  float label = 0;     // the label's room from x
  float right = 0;     // where the counts must end
  bool keys = false;
};

// Example: x = 8, x1 = 600, keys 250, counts 60, label 200, least 96 gives keys_left 274 and
// with_keys 178 ≥ 96, so the keys stay, the label gets 178 and the counts end at 260. With x1 =
// 400, with_keys is negative, so the keys go, right is 324 and the label gets 242. The 76 px on
// the right is kept for the + AGENT button.
FooterRoom footer_room(float x, float x1, float label, float least_label, float counts, float keys) {
  const float keys_left = x1 - 76 - keys;
  const float with_keys = keys_left - kFooterGap - counts - kFooterGap - x;
  // Taking the min means a label shorter than the least room only needs its own width for the key
  // help to stay.
  if (with_keys >= std::min(label, least_label)) return {with_keys, keys_left - kFooterGap, true};
  const float right = x1 - 76;
  return {right - counts - kFooterGap - x, right, false};
}

void footer(const PanelView& v, CardContext& c, PanelClicks& clicks) {
  const Palette& p = c.palette;
  ImDrawList& painter = *ImGui::GetWindowDrawList();
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  const float x1 = min.x + width, y1 = min.y + kFooterHeight, cy = (min.y + y1) / 2;
  draw_bevel_raised(painter, min, ImVec2(x1, y1), p, p.btn);
  float x = min.x + 8;
  // In demo mode with the record flag set, no connection label is drawn and it claims zero width.
  const bool labelled = !(v.herd.state.kind == TavroState::Kind::demo && v.record);
  const std::string label = labelled ? connection_label(v.herd.state) : std::string();
  const std::string counts = tally_text(status_tally(v.herd));
  const FooterRoom room =
      footer_room(x, x1, labelled ? text_width(c.gui, kFooterTextSize, label) : 0,
                  text_width(c.gui, kFooterTextSize, std::string(kLeastLabelChars, 'M')),
                  text_width(c.gui, kFooterTextSize, counts), text_width(c.gui, kKeysSize, kKeys));
  if (labelled) {
    const Rgba colour = connection_colour(c.inks.btn, v.herd.state.kind);
    // The whole label, a long "down" message most of all, shows on hover.
    const Rect taken = paint_cut_text(painter, c.gui, kFooterTextSize, ImVec2(x, cy), colour, label, room.label,
                                      min.y, kFooterHeight);
    // The counts follow the label as actually painted, which may be cut, not the full room it was
    // offered.
    x = taken.max.x + kFooterGap;
  }
  paint_text(painter, c.gui, kFooterTextSize, ImVec2(x, cy), Anchor::left, c.inks.btn.fg,
             fit_text(c.gui, kFooterTextSize, counts, room.right - x));
  ImGui::PushID("footer");
  // The button stays latched while the form is open, and each press asks to toggle the form.
  if (button_at(c, ImVec2(x1 - 68, min.y + 1), "+ AGENT", 64, v.show_new_agent ? Latched::yes : Latched::no,
                "start a new agent in a folder")) {
    clicks.toggle_new_agent = true;
  }
  ImGui::PopID();
  // Right-anchored at x1 − 76, the key help ends just left of the room kept for the button.
  if (room.keys) paint_text(painter, c.gui, kKeysSize, ImVec2(x1 - 76, cy), Anchor::right, c.inks.btn.dim, kKeys);
  ImGui::SetCursorScreenPos(ImVec2(min.x, y1));
}

}  // namespace

// The command line is the found executable's path when there is one, else the installer command.
SetupTexts setup_texts(const SetupHelp& setup) {
  if (setup.exe) {
    return {"TAVRO ISN'T RUNNING", "it is installed here. START TAVRO opens it in a terminal:", *setup.exe,
            "START TAVRO"};
  }
  return {"NO TAVRO ON THIS MACHINE",
          "INSTALL TAVRO opens a terminal, runs Tavro's own installer, then starts Tavro:", installer_command(),
          "INSTALL TAVRO"};
}

void draw_panel(const PanelView& v, CardContext& cards, std::span<const CardRow> rows, NewAgentTexts& new_agent,
                std::optional<float>& needed_height, PanelClicks& clicks, const std::function<void()>& phone_section) {
  // With zero item spacing, every section starts exactly where the previous one left the cursor;
  // the matching pop at the end must stay paired with this push.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  // An empty std::function is skipped, so show_phone alone draws nothing.
  if (v.show_phone && phone_section) phone_section();
  if (v.show_new_agent) {
    NewAgentForm form{cards.gui, cards.palette, cards.inks,    v.kinds,
                      v.folders, new_agent,     needed_height, cards.actions};
    draw_new_agent_form(form);
    // The form's CANCEL is copied out after it has drawn, so the caller closes the form after this
    // frame.
    clicks.cancel_new_agent = form.cancel;
  }
  // The set-up help takes the place of the empty notice; cards are still drawn below it when rows
  // exist.
  if (v.setup) {
    setup_help(cards, *v.setup, clicks);
  } else if (rows.empty()) {
    empty_notice(cards);
  }
  for (std::size_t i = 0; i < rows.size(); ++i) draw_card(cards, rows[i], i);
  footer(v, cards, clicks);
  ImGui::PopStyleVar();
}

}  // namespace trovik
