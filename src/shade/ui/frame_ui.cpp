/*
 * Draws one frame and carries out what each part asks before the next part is drawn: the zoom
 * keys, then the window with its bar and panel, then the menu windows, and last the voice marks on
 * top. draw_window builds the rows, fits the window to the panel height, draws the bar, and draws
 * the rest as the panel will look once the bar's fold or unfold is carried out. It returns its
 * actions in a fixed order. FrameUi carries the saved window position, the focus counter, the
 * needed height and the conversation layouts from one frame to the next.
 */
#include "src/shade/ui/frame_ui.h"

#include <algorithm>

#include "src/shade/answer_commands.h"
#include "src/shade/commands.h"
#include "src/shade/ui/card_rows.h"
#include "src/shade/ui/gui_host.h"
#include "src/shade/ui/menu.h"
#include "src/shade/ui/paint.h"
#include "src/shade/ui/phone_section.h"
#include "src/shade/ui/window_size.h"
#include "src/shade/ui/voice_marks.h"

namespace trovik {

namespace {

void fit_to_content(ShadeApp& app, FrameUi& ui, GuiContext& gui, float wanted) {
  WindowFit fit{ImVec2(app.view.window_w, app.view.window_h), ui.saved_position};
  // fit_window changes `fit` in place and yields window commands; the new size and saved position
  // are copied back so the next frame starts from them.
  for (WindowCommand& command : fit_window(fit, wanted, gui.viewport().outer_position)) gui.send(std::move(command));
  app.view.window_w = fit.window_size.x;
  app.view.window_h = fit.window_size.y;
  ui.saved_position = fit.saved_position;
}

// The phone section's clicks in their fixed order.
void append_phone_clicks(const PhoneSectionClicks& clicks, FrameActions& out) {
  if (clicks.hide_section) out.emplace_back(ViewPress::hide_phone);
  if (clicks.hide_link_form) out.emplace_back(ViewPress::hide_link_form);
  if (clicks.copy) out.emplace_back(CopyPhoneLink{*clicks.copy});
  if (clicks.connect) out.emplace_back(ConnectRelay{*clicks.connect});
}

}  // namespace

FrameActions take_zoom_keys(const ShadeApp& app, GuiContext& gui) {
  // Ctrl with Plus or Equals, Minus, Num0.
  Mods command;
  command.ctrl = true;
  ZoomKeys keys;
  keys.plus = gui.consume_key(Key::plus, command);
  // The Equals call stands before ||, so Equals is consumed every frame whatever Plus did; either
  // key zooms in.
  keys.plus = gui.consume_key(Key::equals, command) || keys.plus;
  keys.minus = gui.consume_key(Key::minus, command);
  keys.zero = gui.consume_key(Key::num0, command);
  const std::optional<float> zoom = zoom_after_keys(app.config.settings.zoom, keys);
  // When zoom_after_keys gives no value, nothing is asked.
  if (!zoom) return {};
  return {ZoomTo{*zoom}};
}

FrameActions draw_window(ShadeApp& app, FrameUi& ui, GuiContext& gui) {
  const double now = gui.now();
  FrameActions asked;
  // A bar press that closes a menu with a field edit still pending asks first for a MenuAction
  // carrying the current model text.
  if (close_menu_on_bar_press(ui.menu, gui.events()) == FieldEdit::pending) {
    asked.emplace_back(MenuAction{.model_path = app.config.model_text});
  }

  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  // A window taller than the monitor: what lies below the monitor's bottom
  // edge cannot be seen, so it is not drawn.
  const ViewportInfo where = gui.viewport();
  float visible_bottom = viewport->Pos.y + viewport->Size.y;
  if (where.monitor_size && where.inner_origin) {
    // Example: with the viewport at y 0, a 1080-point monitor and the inner origin at y 100,
    // nothing below 980 is drawn.
    visible_bottom = std::min(visible_bottom, viewport->Pos.y + where.monitor_size->y - where.inner_origin->y);
  }
  // The max keeps the clip rectangle from turning inside out when the window starts below the
  // monitor's bottom edge.
  const ImVec2 visible_max(viewport->Pos.x + viewport->Size.x, std::max(viewport->Pos.y, visible_bottom));
  ImGui::PushClipRect(viewport->Pos, visible_max, true);
  // The bar paints all of its own 30 points: the panel colour goes under the
  // rest only (a software renderer pays for every pixel painted twice).
  if (visible_max.y > viewport->Pos.y + kBarHeight) {
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(viewport->Pos.x, viewport->Pos.y + kBarHeight), visible_max,
                                              im_colour(app.look.palette.panel));
  }

  // Folded, the rows are neither shown nor counted in the height.
  std::vector<CardRow> rows;
  if (app.view.expanded) rows = build_card_rows(app.herd, app.answers.pending, app.view.tall_pane, now);
  if (ui.every_card_open_and_tall) {
    for (CardRow& row : rows) row.open = row.tall = true;
  }
  const PhoneSectionView phone = phone_section_view(app);
  const PhoneSectionKind phone_kind = phone_section_kind(phone);
  PanelSections sections;
  sections.expanded = app.view.expanded;
  sections.setup = app.feed.setup() != nullptr;
  sections.show_phone = app.view.show_phone;
  sections.phone_or_link = phone_kind == PhoneSectionKind::relay || phone_kind == PhoneSectionKind::network;
  sections.show_link_form = phone_kind == PhoneSectionKind::link_form;
  sections.show_new_agent = app.view.show_new_agent;
  sections.needed_height = ui.needed_height;
  // The height is measured from the rows as they stood before this frame's bar clicks.
  fit_to_content(app, ui, gui, panel_height(sections, rows));

  std::vector<UiAction> clicked;  // the lights' and the cards', in click order
  refresh_herd_texts(ui.herd_texts, app.herd);
  BarView bar{app.herd, ui.herd_texts, app.look.palette, app.look.skin ? &*app.look.skin : nullptr, app.view.expanded,
              app.config.options.record, app.config.options.shot.has_value() && !app.shot.done,
              selected_pane_id(app)};
  BarClicks clicks;
  draw_bar(bar, gui, ui.bar, now, clicked, clicks);
  ui.needed_height.reset();  // the pick lists drawn below raise it again
  // The rest of the frame is drawn as the panel will be once these are
  // carried out.
  bool expanded = app.view.expanded;
  if (clicks.fold) {
    asked.emplace_back(ViewPress::fold);
    expanded = !expanded;
  }
  if (clicks.expand) {
    asked.emplace_back(ViewPress::unfold);
    expanded = true;
  }
  if (clicks.menu_at) open_menu(ui.menu, *clicks.menu_at);
  // The rows stayed empty while folded, so an unfold clicked this frame builds them now, letting
  // the panel draw right away.
  if (expanded && !sections.expanded) {
    rows = build_card_rows(app.herd, app.answers.pending, app.view.tall_pane, now);  // unfolded just now
  }

  PanelClicks panel_clicks;
  PhoneSectionClicks phone_clicks;
  if (expanded) {
    std::vector<std::string> kinds, folders;
    if (app.view.show_new_agent) {
      kinds = startable_kinds(app);
      folders = known_folders(app);
    }
    std::optional<SetupHelp> setup;
    if (const TavroSetup* s = app.feed.setup()) {
      setup = SetupHelp{s->tavro_exe ? std::optional<std::string>(s->tavro_exe->string()) : std::nullopt,
                        s->install_note};
    }
    PanelView panel{app.herd, setup ? &*setup : nullptr, app.config.options.record, app.view.show_phone,
                    app.view.show_new_agent, kinds, folders};
    const std::optional<CloseArmed>& armed = app.starts.close_armed;
    // The view counts focus asks; the prompt is offered the focus while that count differs from
    // the last one given.
    bool focus_prompt = app.view.prompt_focus_asked != ui.prompt_focus_given;
    CardContext cards{gui,
                      app.look.palette,
                      app.look.inks,
                      app.look.skin ? &app.look.skin->images : nullptr,
                      armed && now < armed->deadline ? std::optional<std::string>(armed->pane) : std::nullopt,
                      app.view.drafts,
                      focus_prompt,
                      now,
                      clicked,
                      ui.conversations};
    draw_panel(panel, cards, rows, app.view.new_agent, ui.needed_height, panel_clicks,
               [&] { draw_phone_section(gui, phone, app.view.relay_input, phone_clicks); });
    // The ask is recorded as given only when focus_prompt is false here; otherwise it stays open
    // and is offered again next frame.
    if (!focus_prompt) ui.prompt_focus_given = app.view.prompt_focus_asked;
  }
  ImGui::PopClipRect();
  ImGui::PopStyleVar();
  // Layouts of panes not drawn in this frame are dropped; while folded no pane is drawn, so all of
  // them go.
  ui.conversations.sweep();

  if (panel_clicks.toggle_new_agent) asked.emplace_back(ViewPress::toggle_new_agent);
  if (panel_clicks.cancel_new_agent) asked.emplace_back(ViewPress::cancel_new_agent);
  append_phone_clicks(phone_clicks, asked);
  if (panel_clicks.setup != SetupPress::none) asked.emplace_back(panel_clicks.setup);
  // The lights' and cards' clicks come last, in click order.
  asked.insert(asked.end(), clicked.begin(), clicked.end());
  return asked;
}

FrameActions draw_menu_windows(ShadeApp& app, FrameUi& ui, GuiContext& gui) {
  if (!ui.menu) return {};
  return {draw_menus(ui.menu, app, app.config.model_text, gui, gui.now())};
}

void run_frame_ui(ShadeApp& app, FrameUi& ui, GuiContext& gui) {
  const double now = gui.now();
  GuiHost host(gui);
  // Each part's actions are carried out before the next part draws, so the window is drawn after
  // the zoom keys' action and the menus after the window's actions.
  carry_out_frame_actions(app, host, take_zoom_keys(app, gui), now);
  carry_out_frame_actions(app, host, draw_window(app, ui, gui), now);
  carry_out_frame_actions(app, host, draw_menu_windows(app, ui, gui), now);
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  draw_voice_marks(*ImGui::GetForegroundDrawList(), viewport->Pos, viewport->Size.x, app.voice.state,
                   app.look.palette, now);
  // Last of all, a close armed past its deadline is disarmed.
  disarm_stale_close(app.starts, now);
}

}  // namespace trovik
