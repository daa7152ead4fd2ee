/*
 * Draws the windowshade bar each frame. draw_bar places a 30-point strip at the layout cursor and
 * passes it to the skinned drawer when a skin is worn, else to plain_bar. plain_bar lays the parts
 * out from measured text widths and paints the face. It then registers the bar's invisible button
 * and runs its pointer handling before the window buttons and lights, which are laid over it.
 * Results leave through `clicks`, `actions` and window commands sent on `gui`.
 */
#include "src/shade/ui/bar.h"

#include "core/herd/attention.h"
#include "src/shade/ui/bar_layout.h"
#include "src/shade/ui/bar_parts.h"
#include "src/shade/ui/bar_skin.h"
#include "src/shade/ui/paint.h"
#include "src/shade/ui/paint_text.h"
#include "src/wsz/led.h"

namespace trovik {

namespace {

constexpr std::string_view kTitle = "\u26a1TROVIK";
constexpr float kTitleSize = 12, kBadgeSize = 8.5f, kButtonLabelSize = 11, kOverflowSize = 9, kSummarySize = 11.5f;

// The light and its selection mark both use this one predicate, so they always agree on the
// attention colour.
bool attention(const Agent& agent) { return needs_user(agent); }

// The raised bar (fill btn) with the face painted around the well only, which
// paints itself: the same picture with a third fewer pixels painted.
void raised_face_around(ImDrawList& painter, const Rect& bar, const Rect& well, const Palette& p) {
  const ImU32 face = im_colour(p.btn);
  painter.AddRectFilled(bar.min, ImVec2(bar.max.x, well.min.y), face);
  painter.AddRectFilled(ImVec2(bar.min.x, well.max.y), bar.max, face);
  painter.AddRectFilled(ImVec2(bar.min.x, well.min.y), ImVec2(well.min.x, well.max.y), face);
  painter.AddRectFilled(ImVec2(well.max.x, well.min.y), ImVec2(bar.max.x, well.max.y), face);
  draw_bevel_raised_edges(painter, bar.min, bar.max, p);
}

void plain_bar(const BarView& v, GuiContext& gui, BarState& state, double now, std::vector<UiAction>& actions,
               BarClicks& clicks, const Rect& bar) {
  const Palette& p = v.palette;
  ImDrawList& painter = *ImGui::GetWindowDrawList();
  // Everything painted below is clipped to the bar, so a long summary or overflow count cannot
  // spill onto the panel. The clip is popped at the end.
  painter.PushClipRect(bar.min, bar.max, true);
  const std::string badge = badge_text(v.herd.state, v.record);
  const std::vector<std::size_t>& order = v.texts.order;
  const PlainBarLayout l = plain_bar_layout(bar.min.x, bar.max.x, bar.min.y, text_width(gui, kTitleSize, kTitle),
                                            text_width(gui, kBadgeSize, badge), order.size());
  raised_face_around(painter, bar, l.well, p);
  // Registered after the face but before the buttons and lights that overlap it. bar_input reads
  // this response for window moves, folds and the menu.
  const BarResponse response = allocate_bar(bar.min, bar.max);
  bar_input(state, gui, response, clicks);

  paint_text(painter, gui, kTitleSize, l.title, Anchor::left, p.lcd, kTitle);

  // The badge's box spans its text in every state; only demo and down fill it.
  const TavroState::Kind kind = v.herd.state.kind;
  // Recording suppresses the demo fill, and its badge text is empty as well.
  const bool demo_box = kind == TavroState::Kind::demo && !v.record;
  if (demo_box) painter.AddRectFilled(l.badge.min, l.badge.max, im_colour(p.amber));
  if (kind == TavroState::Kind::down) painter.AddRectFilled(l.badge.min, l.badge.max, im_colour(p.alert));
  const bool dark_text = demo_box || kind == TavroState::Kind::down;
  paint_text(painter, gui, kBadgeSize, l.badge_text, Anchor::left, dark_text ? kBlack : p.dim, badge);
  if (hovering(l.badge, bar)) ImGui::SetTooltip("%s", connection_label(v.herd.state).c_str());

  // ×, – and the fold arrow.
  const std::string_view labels[3] = {"\u00d7", "\u2013", v.expanded ? "\u25b4" : "\u25be"};
  // Index i matches l.buttons[i], whose right ends lie 6, 25 and 44 points in from the bar's right
  // edge, so the close button is rightmost.
  for (int i = 0; i < 3; ++i) {
    const Rect& r = l.buttons[i];
    const ButtonState b = bar_button_area("bar_btn", i, r);
    if (b.held) {
      draw_bevel(painter, r.min, r.max, p.edge, p.well_dark, p.panel);
    } else {
      draw_bevel_raised(painter, r.min, r.max, p, b.hovered ? p.edge : p.btn);
    }
    const Rgba colour = i == 0 && b.hovered ? p.alert : p.hi;
    paint_text(painter, gui, kButtonLabelSize, ImVec2((r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2),
               Anchor::centre, colour, labels[i]);
    if (!b.clicked) continue;
    if (i == 0) gui.send(CloseWindow{});
    if (i == 1) gui.send(MinimizeWindow{});
    if (i == 2) clicks.fold = true;
  }

  // l.leds never holds more than order.size() slots or more than 10, so order[j] is always in
  // range. Each order[j] is an index into herd.agents.
  for (std::size_t j = 0; j < l.leds.size(); ++j) {
    const Agent& agent = v.herd.agents[order[j]];
    const LedSlot& slot = l.leds[j];
    draw_led(painter, p, nullptr, slot.centre.x, slot.centre.y, agent.status, attention(agent), now);
    // selected is optional: an unset selection matches no agent.
    if (v.selected == agent.pane_id) {
      painter.AddRectFilled(slot.marker.min, slot.marker.max, im_colour(status_colour(p, agent.status, attention(agent))));
    }
    led_area(agent, j, slot.hover, now, actions, clicks);
  }
  // E.g. 13 agents give 10 lights followed by "+3".
  if (l.overflow) {
    paint_text(painter, gui, kOverflowSize, ImVec2(l.overflow_x, l.cy), Anchor::left, p.dim,
               "+" + std::to_string(order.size() - l.leds.size()));
  }

  // The well is painted over whatever lies beneath it. The summary is clipped one point inside its
  // bevel, so scrolling text is cut at the well's edges.
  draw_bevel(painter, l.well.min, l.well.max, p.edge, p.well_dark, p.well);
  const std::string& summary = v.texts.status_line;
  const float width = text_width(gui, kSummarySize, summary);
  const Rect clip{{l.well.min.x + 1, l.well.min.y + 1}, {l.well.max.x - 1, l.well.max.y - 1}};
  const float x = summary_x(l.well, width, now, v.still);
  paint_text(painter, gui, kSummarySize, ImVec2(x, l.cy), Anchor::left, p.lcd, summary, &clip);
  painter.PopClipRect();
}

}  // namespace

// "up" appends the connection's text to "tavro ". The trailing return covers a kind outside the
// listed ones.
std::string badge_text(const TavroState& state, bool record) {
  switch (state.kind) {
    case TavroState::Kind::demo: return record ? "" : "DEMO";
    case TavroState::Kind::connecting: return "\u2026";
    case TavroState::Kind::up: return "tavro " + state.text;
    case TavroState::Kind::down: return "DOWN";
  }
  return "";
}

void draw_bar(const BarView& view, GuiContext& gui, BarState& state, double now, std::vector<UiAction>& actions,
              BarClicks& clicks) {
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  // The height is fixed at 30. The restore below sets the cursor there wherever either drawer left
  // it.
  const Rect bar{origin, {origin.x + width, origin.y + 30}};
  if (view.skin) {
    draw_skin_bar(view, gui, state, now, actions, clicks, bar);
  } else {
    plain_bar(view, gui, state, now, actions, clicks, bar);
  }
  // The panel follows under the bar.
  ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + 30));
}

}  // namespace trovik
