/*
 * Carries out the actions that the window's controls appended while drawing.
 * carry_out_frame_actions visits each FrameAction in order and calls the carry_out overload for
 * its alternative. Most overloads hand the work to commands defined elsewhere. A UiAction is first
 * logged as an "act" record, then routed to act_on_agent, the feed or the view. Closing a pane
 * takes two presses within kCloseArmedFor seconds; the armed close lives in app.starts, and
 * disarm_stale_close drops it at the end of a frame.
 */
#include "src/shade/frame_actions.h"

#include <fmt/format.h>

#include "core/herd/herd_ops.h"
#include "src/base/dev_log.h"
#include "src/shade/agent_action.h"
#include "src/shade/commands.h"
#include "src/shade/remote.h"

namespace trovik {

namespace {

// Seconds within which a second × press on the same pane closes it.
constexpr double kCloseArmedFor = 4.0;

// Returns a copy, empty when the pane has no draft, so logging leaves the draft in place.
std::string draft_of(const ShadeApp& app, const std::string& pane) {
  const auto found = app.view.drafts.find(pane);
  return found == app.view.drafts.end() ? std::string() : found->second;
}

void carry_out(ShadeApp& app, UiHost& host, ZoomTo zoom, double /*now*/) { zoom_to(app, host, zoom.zoom); }

void carry_out(ShadeApp& app, UiHost& /*host*/, ViewPress press, double /*now*/) {
  View& view = app.view;
  switch (press) {
    case ViewPress::fold: toggle_fold(view, app.herd); break;
    case ViewPress::unfold: view.expanded = true; break;
    case ViewPress::toggle_new_agent: view.show_new_agent = !view.show_new_agent; break;
    case ViewPress::cancel_new_agent: view.show_new_agent = false; break;
    case ViewPress::hide_phone: view.show_phone = false; break;
    case ViewPress::hide_link_form: view.show_link_form = false; break;
  }
}

void carry_out(ShadeApp& app, UiHost& host, const CopyPhoneLink& copy, double now) {
  copy_phone_link(app, host, copy.link, now);
}

void carry_out(ShadeApp& app, UiHost& host, const ConnectRelay& connect, double now) {
  set_link(app, host, connect.relay, now);
}

void carry_out(ShadeApp& app, UiHost& host, SetupPress press, double now) { apply_setup_press(app, host, press, now); }

void carry_out(ShadeApp& app, UiHost& host, const MenuAction& action, double now) { menu_action(app, host, action, now); }

// Worked example: a press at 10.0 arms until 14.0, and a press at 13.9 closes. At 14.0, deadline >
// now is false, so the close is armed again until 18.0. A press on another pane moves the arming
// to that pane.
void arm_or_close(ShadeApp& app, const std::string& pane, double now) {
  const std::optional<CloseArmed>& armed = app.starts.close_armed;
  if (armed && armed->pane == pane && armed->deadline > now) {
    (void)act_on_agent(app, AgentAction::Close{pane}, now);
    return;
  }
  app.starts.close_armed = CloseArmed{pane, now + kCloseArmedFor};
  note(app,
       fmt::format("press \u00d7 again to close {}: its Tavro pane and whatever runs in it", pane_label(app.herd, pane)),
       now);
}

void open_pane(ShadeApp& app, const std::string& pane, double now) {
  // In demo or set-up mode there is no live feed, so a note is shown instead.
  if (!app.feed.live()) {
    note(app, "demo herd: no tavro to open", now);
    return;
  }
  (void)app.feed.send(TavroRequest::Focus{pane, pane_label(app.herd, pane)});
  // Opening counts as having seen the agent, whatever the send returned.
  mark_agent_seen(app.herd, pane);
}

// The draft is moved out and erased before sending, so the field empties; a pane without a draft
// sends an empty prompt.
void send_draft(ShadeApp& app, const std::string& pane, double now) {
  std::string draft;
  if (auto found = app.view.drafts.find(pane); found != app.view.drafts.end()) {
    draft = std::move(found->second);
    app.view.drafts.erase(found);
  }
  (void)act_on_agent(app, AgentAction::Prompt{pane, std::move(draft)}, now);
}

void start_from_form(ShadeApp& app, double now) {
  NewAgentTexts& texts = app.view.new_agent;
  // The prompt is cleared and the form hidden only when the start succeeds; kind and folder stay
  // for the next start.
  if (act_on_agent(app, AgentAction::Start{texts.kind, texts.folder, texts.prompt, StartFrom::bar}, now)) {
    texts.prompt.clear();
    app.view.show_new_agent = false;
  }
}

void carry_out(ShadeApp& app, UiHost& /*host*/, const UiAction& action, double now) {
  // The draft is summarised before send_draft consumes it; for any kind other than prompt an empty
  // draft is passed.
  dev_log("act", act_record(action, action.kind == UiAction::Kind::prompt ? draft_of(app, action.pane) : ""));
  switch (action.kind) {
    case UiAction::Kind::front:
      bring_to_front(app.herd, action.pane);
      // Bumps the counter, so each press is a new request even when it names the same pane.
      ++app.view.prompt_focus_asked;
      break;
    case UiAction::Kind::keys:
      (void)act_on_agent(app, AgentAction::Answer{action.pane, action.key, std::nullopt}, now);
      break;
    case UiAction::Kind::undo: (void)act_on_agent(app, AgentAction::Undo{action.pane}, now); break;
    case UiAction::Kind::prompt: send_draft(app, action.pane, now); break;
    case UiAction::Kind::open: open_pane(app, action.pane, now); break;
    case UiAction::Kind::tall: toggle_tall(app.view, action.pane); break;
    case UiAction::Kind::stop: (void)act_on_agent(app, AgentAction::Stop{action.pane}, now); break;
    case UiAction::Kind::close: arm_or_close(app, action.pane, now); break;
    case UiAction::Kind::start: start_from_form(app, now); break;
  }
}

}  // namespace

// Each name matches its enumerator; the return after the switch is reached only by a value outside
// the enumeration.
std::string_view ui_action_name(UiAction::Kind kind) {
  switch (kind) {
    case UiAction::Kind::front: return "front";
    case UiAction::Kind::keys: return "keys";
    case UiAction::Kind::undo: return "undo";
    case UiAction::Kind::prompt: return "prompt";
    case UiAction::Kind::open: return "open";
    case UiAction::Kind::tall: return "tall";
    case UiAction::Kind::stop: return "stop";
    case UiAction::Kind::close: return "close";
    case UiAction::Kind::start: return "start";
  }
  return "front";
}

// Start actions carry no pane, so their record holds "act" alone.
Json act_record(const UiAction& action, std::string_view draft) {
  Json record = Json::object();
  record["act"] = ui_action_name(action.kind);
  if (action.kind == UiAction::Kind::start) return record;
  record["pane"] = action.pane;
  if (action.kind == UiAction::Kind::keys) record["key"] = action.key;
  if (action.kind == UiAction::Kind::prompt) record["draft"] = text_summary(draft);
  return record;
}

void carry_out_frame_actions(ShadeApp& app, UiHost& host, std::span<const FrameAction> actions, double now) {
  for (const FrameAction& action : actions) {
    std::visit([&](const auto& a) { carry_out(app, host, a, now); }, action);
  }
}

// At now == deadline the close is disarmed, matching arm_or_close, which needs deadline > now.
void disarm_stale_close(Starts& starts, double now) {
  if (starts.close_armed && now >= starts.close_armed->deadline) starts.close_armed.reset();
}

}  // namespace trovik
