#include "src/shade/ui/frame_ui.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/base/text.h"
#include "core/herd/demo.h"
#include "core/herd/herd_ops.h"
#include "core/herd/texts.h"
#include "src/base/dev_log.h"
#include "src/shade/agent_action.h"
#include "src/shade/answer_commands.h"
#include "src/shade/commands.h"
#include "src/shade/menu_action.h"
#include "src/shade/ui/card_rows.h"
#include "src/shade/ui/gui_host.h"
#include "src/shade/ui/menu.h"
#include "src/shade/ui/paint.h"
#include "src/shade/ui/phone_section.h"
#include "src/shade/ui/window_size.h"
#include "src/shade/ui/voice_marks.h"
#include "src/tavro/terminal.h"

namespace trovik {

namespace {

constexpr double kCloseArmedFor = 4.0;

// Ctrl with Plus or Equals, Minus, Num0.
void zoom_keys(ShadeApp& app, GuiContext& gui) {
  Mods command;
  command.ctrl = true;
  ZoomKeys keys;
  keys.plus = gui.consume_key(Key::plus, command);
  keys.plus = gui.consume_key(Key::equals, command) || keys.plus;
  keys.minus = gui.consume_key(Key::minus, command);
  keys.zero = gui.consume_key(Key::num0, command);
  const std::optional<float> zoom = zoom_after_keys(app.config.settings.zoom, keys);
  if (!zoom) return;
  app.config.settings.zoom = *zoom;
  gui.set_zoom(gui_zoom_factor(*zoom));
  app.config.save();
  app.view.window_w = app.view.window_h = 0;  // resized below
}

void fit_to_content(ShadeApp& app, FrameUi& ui, GuiContext& gui, float wanted) {
  WindowFit fit{ImVec2(app.view.window_w, app.view.window_h), ui.saved_position};
  for (WindowCommand& command : fit_window(fit, wanted, gui.viewport().outer_position)) gui.send(std::move(command));
  app.view.window_w = fit.window_size.x;
  app.view.window_h = fit.window_size.y;
  ui.saved_position = fit.saved_position;
}

void fold(ShadeApp& app) {
  app.view.expanded = !app.view.expanded;
  if (!app.view.expanded) {
    app.herd.front.reset();
    herd_changed(app.herd);
  }
}

std::string draft_of(const ShadeApp& app, const std::string& pane) {
  const auto found = app.view.drafts.find(pane);
  return found == app.view.drafts.end() ? std::string() : found->second;
}

}  // namespace

void apply_ui_actions(ShadeApp& app, FrameUi& ui, UiHost& /*host*/, const std::vector<UiAction>& actions, double now) {
  for (const UiAction& action : actions) {
    dev_log("act", act_record(action, action.kind == UiAction::Kind::prompt ? draft_of(app, action.pane) : ""));
    switch (action.kind) {
      case UiAction::Kind::front:
        mark_agent_seen(app.herd, action.pane);
        app.herd.front = action.pane;
        herd_changed(app.herd);
        ui.focus_prompt = true;
        break;
      case UiAction::Kind::keys:
        (void)act_on_agent(app, AgentAction::Answer{action.pane, action.key, std::nullopt}, now);
        break;
      case UiAction::Kind::undo: (void)act_on_agent(app, AgentAction::Undo{action.pane}, now); break;
      case UiAction::Kind::prompt: {
        std::string draft;
        if (auto found = app.view.drafts.find(action.pane); found != app.view.drafts.end()) {
          draft = std::move(found->second);
          app.view.drafts.erase(found);
        }
        (void)act_on_agent(app, AgentAction::Prompt{action.pane, std::move(draft)}, now);
        break;
      }
      case UiAction::Kind::open:
        if (!app.feed.live()) {
          note(app, "demo herd: no tavro to open", now);
          break;
        }
        (void)app.feed.send(TavroRequest::Focus{action.pane, pane_label(app.herd, action.pane)});
        mark_agent_seen(app.herd, action.pane);
        break;
      case UiAction::Kind::tall:
        if (ui.tall_pane == action.pane) {
          ui.tall_pane.reset();
        } else {
          ui.tall_pane = action.pane;
        }
        break;
      case UiAction::Kind::stop: (void)act_on_agent(app, AgentAction::Stop{action.pane}, now); break;
      case UiAction::Kind::close: {
        const std::optional<CloseArmed>& armed = app.starts.close_armed;
        if (armed && armed->pane == action.pane && armed->deadline > now) {
          (void)act_on_agent(app, AgentAction::Close{action.pane}, now);
          break;
        }
        app.starts.close_armed = CloseArmed{action.pane, now + kCloseArmedFor};
        note(app,
             fmt::format("press \u00d7 again to close {}: its Tavro pane and whatever runs in it",
                         pane_label(app.herd, action.pane)),
             now);
        break;
      }
      case UiAction::Kind::start: {
        const NewAgentTexts& texts = ui.new_agent;
        if (act_on_agent(app, AgentAction::Start{texts.kind, texts.folder, texts.prompt, StartFrom::bar}, now)) {
          ui.new_agent.prompt.clear();
          app.view.show_new_agent = false;
        }
        break;
      }
    }
  }
}

void apply_setup_press(ShadeApp& app, UiHost& host, SetupPress press, double now) {
  TavroSetup* setup = app.feed.setup();
  if (!setup || press == SetupPress::none) return;
  const std::optional<std::string> exe =
      setup->tavro_exe ? std::optional<std::string>(setup->tavro_exe->string()) : std::nullopt;
  switch (press) {
    case SetupPress::install:
    case SetupPress::start: {
      std::string said;
      if (exe) {
        const std::optional<std::string> terminal = open_terminal({*exe});
        said = terminal ? fmt::format("opened {} on tavro \u00b7 the bar connects when it is up", *terminal)
                        : fmt::format("no terminal found \u00b7 run {} yourself", *exe);
      } else {
        // Install, then start the multiplexer; the shell that follows keeps
        // the window open, so a failed download or install stays readable.
        const std::optional<std::string> terminal = open_terminal(
            {"sh", "-c", fmt::format("{}; tavro; exec \"${{SHELL:-/bin/sh}}\"", installer_command())});
        said = terminal ? fmt::format("installing in {} \u00b7 the bar connects when Tavro starts", *terminal)
                        : "no terminal found \u00b7 COPY the command and run it yourself";
      }
      dev_log("setup", Json{{"bin", exe ? Json(*exe) : Json()}, {"said", said}});
      setup->install_note = said;
      break;
    }
    case SetupPress::copy:
      host.copy_text(exe ? *exe : installer_command());
      note(app, "copied", now);
      break;
    case SetupPress::demo: {
      DemoScript script;
      script.quiet = app.config.options.quiet;
      app.feed.mode = std::move(script);
      app.herd = demo_herd(now);
      note(app, "this is the demo herd \u00b7 start TROVIK again with Tavro running for yours", now);
      break;
    }
    case SetupPress::none: break;
  }
}

void draw_frame_ui(ShadeApp& app, FrameUi& ui, GuiContext& gui) {
  const double now = gui.now();
  close_menu_on_bar_press(ui.menu, gui.events());

  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  // A window taller than the monitor: what lies below the monitor's bottom
  // edge cannot be seen, so it is not drawn.
  const ViewportInfo where = gui.viewport();
  float visible_bottom = viewport->Pos.y + viewport->Size.y;
  if (where.monitor_size && where.inner_origin) {
    visible_bottom = std::min(visible_bottom, viewport->Pos.y + where.monitor_size->y - where.inner_origin->y);
  }
  const ImVec2 visible_max(viewport->Pos.x + viewport->Size.x, std::max(viewport->Pos.y, visible_bottom));
  ImGui::PushClipRect(viewport->Pos, visible_max, true);
  // The bar paints all of its own 30 points: the panel colour goes under the
  // rest only (a software renderer pays for every pixel painted twice).
  if (visible_max.y > viewport->Pos.y + kBarHeight) {
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(viewport->Pos.x, viewport->Pos.y + kBarHeight), visible_max,
                                              im_colour(app.look.palette.panel));
  }
  zoom_keys(app, gui);

  // Folded, the rows are neither shown nor counted in the height.
  std::vector<CardRow> rows;
  if (app.view.expanded) rows = build_card_rows(app.herd, app.answers.pending, ui.tall_pane, now);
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
  fit_to_content(app, ui, gui, panel_height(sections, rows));

  std::vector<UiAction> actions;
  refresh_herd_texts(app.view.herd_texts, app.herd);
  BarView bar{app.herd, app.view.herd_texts, app.look.palette, app.look.skin ? &*app.look.skin : nullptr, app.view.expanded,
              app.config.options.record, app.config.options.shot.has_value() && !app.shot.done,
              selected_pane_id(app)};
  BarClicks clicks;
  draw_bar(bar, gui, ui.bar, now, actions, clicks);
  ui.needed_height.reset();  // the pick lists drawn below raise it again
  if (clicks.fold) fold(app);
  if (clicks.expand) app.view.expanded = true;
  if (clicks.menu_at) open_menu(ui.menu, *clicks.menu_at);
  if (app.view.expanded && !sections.expanded) {
    rows = build_card_rows(app.herd, app.answers.pending, ui.tall_pane, now);  // unfolded just now
  }

  PanelClicks panel_clicks;
  PhoneSectionClicks phone_clicks;
  if (app.view.expanded) {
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
    CardContext cards{gui,
                      app.look.palette,
                      app.look.skin ? &app.look.skin->images : nullptr,
                      armed && now < armed->deadline ? std::optional<std::string>(armed->pane) : std::nullopt,
                      app.view.drafts,
                      ui.focus_prompt,
                      now,
                      actions,
                      ui.conversations};
    draw_panel(panel, cards, rows, ui.new_agent, ui.needed_height, panel_clicks,
               [&] { draw_phone_section(gui, phone, app.view.relay_input, phone_clicks); });
  }
  ImGui::PopClipRect();
  ImGui::PopStyleVar();
  ui.conversations.sweep();

  GuiHost host(gui);
  if (panel_clicks.toggle_new_agent) app.view.show_new_agent = !app.view.show_new_agent;
  if (panel_clicks.cancel_new_agent) app.view.show_new_agent = false;
  carry_out_phone_clicks(app, host, phone_clicks, now);
  apply_setup_press(app, host, panel_clicks.setup, now);
  apply_ui_actions(app, ui, host, actions, now);

  if (ui.menu) {
    const MenuAction picked = draw_menus(ui.menu, app, gui, now);
    menu_action(app, host, picked, now);
  }
  draw_voice_marks(*ImGui::GetForegroundDrawList(), viewport->Pos, viewport->Size.x, app.voice.state,
                   app.look.palette, now);
  if (app.starts.close_armed && now >= app.starts.close_armed->deadline) app.starts.close_armed.reset();
}

}  // namespace trovik
