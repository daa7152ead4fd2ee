/*
 * Draws one agent's card with ImGui at the layout cursor: draw_card places a header, then, while
 * the card is open, a conversation area and a screen area in scrolling wells, then a row of
 * buttons. Every control records a UiAction in the shared CardContext rather than changing
 * anything itself, and each widget's ImGui id is salted by the card's index or pane so equal
 * labels on different cards stay apart. The header, areas and buttons row each leave the cursor at
 * their own bottom, so the next part starts directly under the last.
 */
#include "src/shade/ui/card.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/base/text.h"
#include "core/herd/texts.h"
#include "src/base/dev_log.h"
#include "src/shade/ui/card_layout.h"
#include "src/shade/ui/paint.h"
#include "src/shade/ui/paint_text.h"
#include "src/shade/ui/text_field.h"
#include "src/wsz/led.h"

namespace trovik {

namespace {

// Laid over the header's fill and bottom line while the pointer is on it, so the whole header
// lightens slightly.
constexpr Rgba kHoverWash{10, 10, 10, 10};
// Screen lines are drawn at 10.5 points and the empty-screen placeholder at 10.
constexpr float kScreenSize = 10.5f, kPlaceholderSize = 10;

float available_width() { return ImGui::GetContentRegionAvail().x; }

// The section's 1-px bottom line in bg.
void bottom_line(ImDrawList& painter, const Palette& p, ImVec2 min, float width, float y1) {
  painter.AddRectFilled(ImVec2(min.x, y1 - 1), ImVec2(min.x + width, y1), im_colour(p.bg));
}

// One of the card's bevelled buttons, at its place, with its id salted by the
// card's index; its hover text shows while the pointer is on it.
bool panel_button(CardContext& c, ImVec2 at, std::string_view salt, std::size_t index, std::string_view key,
                  std::string_view label, float width, Latched latched, Enabled enabled, std::string_view hover) {
  ImGui::SetCursorScreenPos(at);
  ImGui::PushID(salt.data(), salt.data() + salt.size());
  ImGui::PushID(static_cast<int>(index));
  if (!key.empty()) ImGui::PushID(key.data(), key.data() + key.size());
  const ButtonResponse r = bevel_button(c.gui, c.palette, c.inks, label, width, latched, enabled);
  if (!key.empty()) ImGui::PopID();
  ImGui::PopID();
  ImGui::PopID();
  if (r.hovered && !hover.empty()) ImGui::SetTooltip("%.*s", static_cast<int>(hover.size()), hover.data());
  return r.clicked;
}

// A text on one line, cut with "…" where it does not fit the width; the whole
// text shows on hover when it was cut.
void one_line(const GuiContext& gui, float size, Rgba colour, std::string_view text, float width) {
  // The width is floored at one "M" so that fit_text always has room for at least a character plus
  // its cut.
  const std::string shown = fit_text(gui, size, text, std::max(width, text_width(gui, size, "M")));
  // A cut is detected only by the shown text differing from the given one, which is what makes the
  // tooltip appear.
  const bool cut = shown != text;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // The row's space is reserved before the visibility check, so an off-screen line still keeps the
  // layout's height.
  ImGui::Dummy(ImVec2(width, size));
  if (!ImGui::IsItemVisible()) return;
  paint_text_at(*ImGui::GetWindowDrawList(), gui, size, at, colour, shown);
  if (cut && ImGui::IsItemHovered()) ImGui::SetTooltip("%.*s", static_cast<int>(text.size()), text.data());
}

// A wrapped text block, optionally on a background.
void wrapped(const GuiContext& gui, float size, Rgba colour, std::string_view text, float width,
             const std::optional<Rgba>& background = std::nullopt) {
  ImFont* font = gui.font(FontFamily::monospace, size);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // With a wrap width the measured height covers every wrapped line; without a font the block
  // takes one line of `size`.
  const ImVec2 extent = font ? font->CalcTextSizeA(size, std::numeric_limits<float>::max(), width, text.data(),
                                                   text.data() + text.size())
                             : ImVec2(0, size);
  ImGui::Dummy(ImVec2(width, extent.y));
  // Space is taken either way; painting is skipped when there is no font or the block is
  // off-screen.
  if (!font || !ImGui::IsItemVisible()) return;
  ImDrawList& painter = *ImGui::GetWindowDrawList();
  if (background) painter.AddRectFilled(at, ImVec2(at.x + extent.x, at.y + extent.y), im_colour(*background));
  painter.AddText(font, size, at, im_colour(colour), text.data(), text.data() + text.size(), width);
}

void card_conversation(CardContext& c, const Rect& inner, const CardRow& row) {
  // The text width is the inner width less 18 points, and the layouts are asked for that same
  // width.
  const float width = inner.max.x - inner.min.x - 18;
  // The layouts object keeps the blocks between frames; this call hands it the pane, its turns and
  // the width.
  const std::vector<TextBlock>& blocks = c.layouts.layout(c.gui, c.inks, row.pane, row.turns, width);
  ImDrawList& painter = *ImGui::GetWindowDrawList();
  // The current clip rect lets lines outside the visible part of the scroll area be skipped one by
  // one.
  const float clip_top = painter.GetClipRectMin().y, clip_bottom = painter.GetClipRectMax().y;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 4));
  for (const TextBlock& b : blocks) {
    // A zero-size Dummy adds nothing but one item spacing, so a block with a gap starts 4 points
    // lower.
    if (b.gap_before > 0) ImGui::Dummy(ImVec2(0, 0));  // with the spacing: 4 more points
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(width, b.height()));
    // An off-screen block keeps its reserved height but draws none of its lines.
    if (!ImGui::IsItemVisible()) continue;
    ImFont* font = c.gui.font(FontFamily::monospace, b.size);
    if (!font) continue;
    for (std::size_t i = 0; i < b.lines.size(); ++i) {
      // Line i starts i × size below the block's top: at size 10, the third line is 20 points
      // down.
      const float y = at.y + static_cast<float>(i) * b.size;
      // A line wholly above or below the clip rect is not drawn.
      if (y + b.size < clip_top || y > clip_bottom) continue;
      const char* begin = b.text.data() + b.lines[i].first;
      const char* end = b.text.data() + b.lines[i].second;
      // The background covers only each non-empty line's own text width, in the palette's bg, not
      // the whole block.
      if (b.background && begin != end) {
        const float w = font->CalcTextSizeA(b.size, std::numeric_limits<float>::max(), 0.0f, begin, end).x;
        painter.AddRectFilled(ImVec2(at.x, y), ImVec2(at.x + w, y + b.size), im_colour(c.palette.bg));
      }
      painter.AddText(font, b.size, ImVec2(at.x, y), im_colour(b.colour), begin, end);
    }
    // A block that was cut shows its full text on hover.
    if (b.cut && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", b.full.c_str());
  }
  ImGui::PopStyleVar();
}

void card_screen(const CardContext& c, const Rect& inner, const CardRow& row, Rgba calm, Rgba prompt, Rgba placeholder) {
  const float width = inner.max.x - inner.min.x - 18;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 4));
  // With nothing on screen a placeholder is shown instead; a blocked agent's wording says its
  // screen is being read.
  if (row.screen.empty()) {
    wrapped(c.gui, kPlaceholderSize, placeholder,
            row.status == AgentStatus::blocked ? "reading its screen\u2026" : "nothing on screen yet", width);
    ImGui::PopStyleVar();
    return;
  }
  // A second push sets zero spacing between screen lines; PopStyleVar(2) below removes both pushes
  // at once.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  for (const std::string& line : row.screen) {
    one_line(c.gui, kScreenSize, screen_line_colour(line, row.status, calm, prompt), line.empty() ? " " : line, width);
  }
  ImGui::PopStyleVar(2);
}

// A scroll area that stays at its bottom as content grows, inside a well.
template <class Body>
void card_area(CardContext& c, std::string_view salt, const CardRow& row, float height, Body body) {
  // The area is painted as a panel strip, a well inset 8 points sideways and 2 vertically, and an
  // inner rect 2 more points in, where the child window holds the body.
  ImDrawList& painter = *ImGui::GetWindowDrawList();
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const float width = available_width();
  const ImVec2 max(min.x + width, min.y + height);
  painter.AddRectFilled(min, max, im_colour(c.palette.panel));
  const Rect well{{min.x + 8, min.y + 2}, {max.x - 8, max.y - 2}};
  draw_well(painter, well.min, well.max, c.palette);
  const Rect inner{{well.min.x + 2, well.min.y + 2}, {well.max.x - 2, well.max.y - 2}};

  ImGui::SetCursorScreenPos(inner.min);
  ImGui::PushID(salt.data(), salt.data() + salt.size());
  ImGui::PushID(row.pane.data(), row.pane.data() + row.pane.size());
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  if (ImGui::BeginChild("##area", ImVec2(inner.max.x - inner.min.x, inner.max.y - inner.min.y), false,
                        ImGuiWindowFlags_NoBackground)) {
    body(inner);
    // Checked after the body adds its content: when the view was within half a point of the bottom
    // it is pulled to the new bottom, so growing text stays in view; a view scrolled up is left
    // where it is.
    if (ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 0.5f) ImGui::SetScrollHereY(1.0f);
  }
  ImGui::EndChild();
  ImGui::PopStyleVar();
  ImGui::PopID();
  ImGui::PopID();
  // The cursor ends under the area at its fixed height, whatever the child's content height.
  ImGui::SetCursorScreenPos(ImVec2(min.x, max.y));
}

// The header is one invisible button over its full width, so a click anywhere on it records a
// front action for the pane.
void header(CardContext& c, const CardRow& row, std::size_t index) {
  const Palette& p = c.palette;
  ImDrawList& painter = *ImGui::GetWindowDrawList();
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const float width = available_width();
  const ImVec2 max(min.x + width, min.y + kCardHeaderHeight);
  ImGui::PushID("header");
  ImGui::PushID(static_cast<int>(index));
  const bool clicked = ImGui::InvisibleButton("##header", ImVec2(width, kCardHeaderHeight));
  const bool hovered = ImGui::IsItemHovered();
  ImGui::PopID();
  ImGui::PopID();

  // The front card's header takes the button fill; the others the panel fill.
  painter.AddRectFilled(min, max, im_colour(row.front ? p.btn : p.panel));
  bottom_line(painter, p, min, width, max.y);
  if (hovered) painter.AddRectFilled(min, max, im_colour(kHoverWash));
  const float cy = (min.y + max.y) / 2;
  draw_led(painter, p, c.skin, min.x + 14, cy, row.status, row.needs, c.now);
  const Inks& on = row.front ? c.inks.btn : c.inks.panel;
  const Rgba colour = status_colour(on, row.status, row.needs);
  // Each text starts 10 points after the right edge of the text before it, from the label through
  // the folder to the summary.
  float x = paint_text(painter, c.gui, 11.5f, ImVec2(min.x + 28, cy), Anchor::left, colour, row.label).max.x + 10;
  if (!row.folder.empty()) {
    x = paint_text(painter, c.gui, 10, ImVec2(x, cy), Anchor::left, on.dim, row.folder).max.x + 10;
  }
  // The summary shows only on a closed card, clipped to end 150 points before the right edge; the
  // max keeps the clip from turning negative on a narrow card.
  if (!row.open && !row.text.empty()) {
    const Rect clip{{x, min.y}, {std::max(x, max.x - 150), max.y}};
    paint_text(painter, c.gui, 10, ImVec2(x, cy), Anchor::left, on.fg, row.text, &clip);
  }
  // The status reads as the status word, a middle dot and the agent's age since `since`.
  const std::string status = fmt::format("{} \u00b7 {}", status_word(row.status), age_text(c.now - row.since));
  const Rect right = paint_text(painter, c.gui, 10, ImVec2(max.x - 10, cy), Anchor::right, colour, status);
  if (!row.workspace.empty()) {
    // The workspace sits right-anchored 12 points left of the status text it measured.
    paint_text(painter, c.gui, 9, ImVec2(right.min.x - 12, cy), Anchor::right, on.dim, row.workspace);
  }
  // The click is recorded after painting, as the last step before moving the cursor.
  if (clicked) c.actions.push_back({UiAction::Kind::front, row.pane, ""});
  ImGui::SetCursorScreenPos(ImVec2(min.x, max.y));
}

// Each answer button records a keys action carrying its key, ENTER and ESC included; the hint is
// drawn only when answer_row gave it a place.
void answer_buttons(CardContext& c, const CardRow& row, std::size_t index, float x0, float x1, float y0, float cy) {
  const AnswerRow answers = answer_row(row.choices, x0, x1);
  for (const AnswerButton& b : answers.buttons) {
    if (panel_button(c, ImVec2(b.x, y0 + 4), "key", index, b.key, b.text, b.width, Latched::no, Enabled::yes,
                     b.hover)) {
      c.actions.push_back({UiAction::Kind::keys, row.pane, b.key});
    }
  }
  if (answers.hint_x) {
    paint_text(*ImGui::GetWindowDrawList(), c.gui, 9, ImVec2(*answers.hint_x, cy), Anchor::left, c.inks.panel.dim,
               kAnswerHint);
  }
}

void prompt_field(CardContext& c, const CardRow& row, std::size_t index, float x0, float x1, float y0) {
  const Palette& p = c.palette;
  // The STOP button exists only while the agent is working; prompt_row then moves the field's end
  // left to make room.
  const PromptRow layout = prompt_row(x0, x1, row.status == AgentStatus::working);
  if (layout.stop_x && panel_button(c, ImVec2(*layout.stop_x, y0 + 4), "stop", index, "", "STOP", kStopWidth,
                                    Latched::no, Enabled::yes, "interrupt it: Esc")) {
    c.actions.push_back({UiAction::Kind::stop, row.pane, ""});
  }
  std::string& draft = c.drafts[row.pane];
  const Rect well{{layout.well_min_x, y0 + 4}, {layout.well_max_x, y0 + 24}};
  TakeFocus focus = TakeFocus::no;
  // A pending focus request is taken by the front card alone and cleared at once, so the field is
  // focused for one frame only.
  if (row.front && c.focus_prompt) {
    focus = TakeFocus::yes;
    c.focus_prompt = false;
  }
  const std::string hint = fmt::format("\u203a tell {} what to do next", row.label);
  ImGui::PushID(row.pane.data(), row.pane.data() + row.pane.size());
  const FieldResponse field = well_text_field(c.gui, p, c.inks, well, 11, "##prompt", hint.c_str(), draft, focus);
  ImGui::PopID();

  if (field.gained || field.lost) dev_log("focus", Json{{"pane", row.pane}, {"focused", field.focused}});
  if (field.changed) {
    // On a change, the other panes with non-empty drafts are gathered and sorted so the logged
    // list has a stable order.
    std::vector<std::string> others;
    for (const auto& [pane, text] : c.drafts) {
      if (pane != row.pane && !text.empty()) others.push_back(pane);
    }
    std::ranges::sort(others);
    dev_log("draft", Json{{"pane", row.pane}, {"len", char_count(draft)}, {"other_drafts", others}});
  }
  // Sending happens either by leaving the field with Enter or by SEND, which is disabled while the
  // draft is only whitespace; the prompt action itself carries no text.
  bool send = left_by_enter(c.gui, field);
  const Enabled ready = trim(draft).empty() ? Enabled::no : Enabled::yes;
  if (panel_button(c, ImVec2(layout.send_x, y0 + 4), "send", index, "", "SEND", kSendWidth, Latched::no, ready, "")) {
    send = true;
  }
  if (send) c.actions.push_back({UiAction::Kind::prompt, row.pane, ""});
}

void buttons_row(CardContext& c, const CardRow& row, std::size_t index) {
  const Palette& p = c.palette;
  ImDrawList& painter = *ImGui::GetWindowDrawList();
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const float width = available_width();
  const float x0 = min.x, x1 = min.x + width, y0 = min.y, y1 = min.y + kCardButtonsHeight;
  const float cy = (y0 + y1) / 2;
  painter.AddRectFilled(min, ImVec2(x1, y1), im_colour(p.panel));
  bottom_line(painter, p, min, width, y1);

  // The same close action is recorded in both states; armed_close only changes the label, latch
  // and hover text.
  const bool armed = c.armed_close == row.pane;
  if (panel_button(c, ImVec2(close_x(x1), y0 + 4), "close", index, "", armed ? "\u00d7?" : "\u00d7", kCloseWidth,
                   armed ? Latched::yes : Latched::no, Enabled::yes,
                   armed ? "press again to close its Tavro pane"
                         : fmt::format("close {}'s Tavro pane (asks first)", row.label))) {
    c.actions.push_back({UiAction::Kind::close, row.pane, ""});
  }
  if (panel_button(c, ImVec2(more_x(x1), y0 + 4), "more", index, "", row.tall ? "\u25b4 LESS" : "\u25be MORE",
                   kMoreWidth, row.tall ? Latched::yes : Latched::no, Enabled::yes,
                   row.tall ? "back to the usual size" : "a taller card, to read the whole conversation")) {
    c.actions.push_back({UiAction::Kind::tall, row.pane, ""});
  }

  // The left part is exactly one of: UNDO with a countdown while an answer waits, the answer
  // buttons while blocked, or the prompt field.
  if (row.pending) {
    if (panel_button(c, ImVec2(x0 + 8, y0 + 4), "undo", index, "", "UNDO", kUndoWidth, Latched::yes, Enabled::yes,
                     "")) {
      c.actions.push_back({UiAction::Kind::undo, row.pane, ""});
    }
    // The countdown's clip runs from 74 points in to the left part's end, held at zero width when
    // the card is too narrow.
    const Rect clip{{x0 + 74, y0}, {std::max(x0 + 74, left_part_end(x1)), y1}};
    paint_text(painter, c.gui, 10, ImVec2(x0 + 78, cy), Anchor::left, c.inks.panel.amber,
               countdown_text(row.pending->key, row.pending->label, row.pending->left), &clip);
  } else if (row.status == AgentStatus::blocked) {
    answer_buttons(c, row, index, x0, x1, y0, cy);
  } else {
    prompt_field(c, row, index, x0, x1, y0);
  }

  if (panel_button(c, ImVec2(open_x(x1), y0 + 4), "open", index, "", "OPEN IN TAVRO", kOpenWidth, Latched::no,
                   Enabled::yes, fmt::format("tavro agent focus {}", row.pane))) {
    c.actions.push_back({UiAction::Kind::open, row.pane, ""});
  }
  ImGui::SetCursorScreenPos(ImVec2(x0, y1));
}

}  // namespace

// Calm agents' lines all take `calm`; only a blocked agent's lines are told apart by their first
// non-space characters.
Rgba screen_line_colour(std::string_view line, AgentStatus status, Rgba calm, Rgba prompt) {
  if (status != AgentStatus::blocked) return calm;
  const std::string_view t = trim_start(line);
  if (t.starts_with("\u276f") || t.starts_with(">")) return prompt;
  return scaled_all(prompt, 0.8f, Rounding::nearest);
}

void draw_card(CardContext& c, const CardRow& row, std::size_t index) {
  // A card wholly off the display (a window taller than the screen) takes its
  // place and paints nothing.
  const float height = card_height(row);
  // A card whose whole rect is off the display moves the cursor by its height and paints nothing,
  // so cards below keep their places.
  if (!ImGui::IsRectVisible(ImVec2(available_width(), height))) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + height));
    return;
  }
  header(c, row, index);
  // A closed card is its header alone.
  if (!row.open) return;
  const CardAreas areas = card_areas(row);
  // Each area is drawn only when card_areas gives it height, and gets kAreaPadding added for its
  // well's frame.
  if (areas.conversation > 0) {
    card_area(c, "conv", row, areas.conversation + kAreaPadding,
              [&](const Rect& inner) { card_conversation(c, inner, row); });
  }
  if (areas.screen > 0) {
    card_area(c, "screen", row, areas.screen + kAreaPadding, [&](const Rect& inner) {
      card_screen(c, inner, row, c.inks.well.fg, c.inks.well.lcd, c.inks.well.lcd_dim);
    });
  }
  buttons_row(c, row, index);
}

}  // namespace trovik
