/*
 * Handles the relay link. It splits the published inbox into a stable part and a conversation
 * part, so each part can be handed over at its own pace, and drains the link's status and command
 * updates each frame. It notifies when blocked agents or unseen finished agents grow in number,
 * and starts or stops the link with its pairing and QR code. The pairing is made once and kept in
 * the settings, so a link started again reuses it, with its replay history marked as earlier.
 */
#include "src/shade/relay_link.h"

#include <vector>

#include "core/base/overloaded.h"
#include "core/base/text.h"
#include "src/base/dev_log.h"
#include "src/link/link_handle.h"
#include "src/link/pairing.h"
#include "src/link/relay_address.h"
#include "src/link/replay_guard.h"
#include "src/platform/paths.h"
#include "src/remote/qr_image.h"
#include "src/shade/action_record.h"
#include "src/shade/app.h"
#include "src/shade/remote_actions.h"
#include "src/shade/skin_load.h"

namespace trovik {

RelayParts relay_parts(const Json& inbox) {
  // The stable part is a copy of the inbox without its fast-changing fields: since_secs, turns and
  // summary, pending's left_ms, and the screen of any agent that is not blocked.
  Json stable = inbox;
  Json conversation = Json::array();
  if (stable.is_object()) {
    const auto agents = stable.find("agents");
    if (agents != stable.end() && agents->is_array()) {
      for (Json& agent : *agents) {
        if (!agent.is_object()) continue;
        agent.erase("since_secs");
        // Each object agent's turns and summary move into a [turns, summary] pair, with null for a
        // missing one, so the conversation array follows the order of the object agents.
        Json pair = Json::array();
        for (const char* key : {"turns", "summary"}) {
          const auto found = agent.find(key);
          pair.push_back(found == agent.end() ? Json(nullptr) : std::move(*found));
          agent.erase(key);
        }
        conversation.push_back(std::move(pair));
        const std::string* state = json_string(agent, "state");
        if (state == nullptr || *state != "blocked") agent.erase("screen");
        const auto pending = agent.find("pending");
        if (pending != agent.end() && pending->is_object()) pending->erase("left_ms");
      }
    }
  }
  return {dump_json(stable), dump_json(conversation)};
}

bool relay_throttle(RelaySent& sent, const Json& inbox, const std::string& text, double now) {
  // A change in the stable part goes out at once. A conversation change waits until
  // kRelayConversationEvery has passed since the last handover, and any other change in the full
  // text waits for kRelayFullEvery. Example: when only since_secs ticked, the stable and
  // conversation parts match, so only the full-text rule can fire.
  RelayParts parts = relay_parts(inbox);
  const double elapsed = now - sent.at;
  const bool hand_over = parts.stable != sent.stable ||
                         (parts.conversation != sent.conversation && elapsed >= kRelayConversationEvery) ||
                         (text != sent.full && elapsed >= kRelayFullEvery);
  if (!hand_over) return false;
  // All three parts and the time are recorded only on a handover, so the elapsed time counts from
  // the last send, not from the last check.
  sent = {std::move(parts.stable), std::move(parts.conversation), text, now};
  return true;
}

void apply_link_updates(ShadeApp& app, double now) {
  if (!app.remote.link) return;
  std::vector<PhoneAction> actions;
  while (auto got = app.remote.link->updates.try_recv()) {
    std::visit(Overloaded{
                   [&](LinkUpdate::Status& status) {
                     // A repeated status text is dropped, so each new status is noted at most
                     // once, and only trouble or reconnecting statuses make a note.
                     if (status.text == app.remote.link_status) return;
                     app.remote.link_status = status.text;
                     using Kind = LinkUpdate::Status::Kind;
                     if (status.kind == Kind::trouble || status.kind == Kind::reconnecting) note(app, status.text, now);
                   },
                   [&](LinkUpdate::Answer& answer) {
                     // A command that gives no action is dropped without a log entry.
                     std::optional<PhoneAction> action = relay_command_action(answer.command);
                     if (!action) return;
                     dev_log("relay", action_record(*action));
                     actions.push_back(std::move(*action));
                   },
               },
               got->value);
  }
  // Actions are carried out only after the whole queue is drained, in arrival order.
  carry_out_actions(app, actions, now);
}

void notify_relay(ShadeApp& app) {
  // Counts are kept only while a phone server or relay link runs.
  if (!phone_address(app) && !app.remote.link) return;
  std::size_t blocked = 0;
  std::size_t done = 0;
  for (const Agent& agent : app.herd.agents) {
    blocked += agent.status == AgentStatus::blocked;
    // A finished agent counts only until it is seen, so seeing it lowers the count without a
    // notification.
    done += agent.status == AgentStatus::done && !agent.seen;
  }
  NotifyCounts& last = app.remote.notify_counts;
  if (app.remote.link && app.remote.link->commands_open()) {
    // Only a rise notifies, and blocked agents come first: when both counts rise in the same
    // frame, only "needs" is sent. Example: blocked goes from 1 to 2, so "needs" is sent; done
    // goes from 0 to 1 while blocked is unchanged, so "done" is sent.
    if (blocked > last.blocked) {
      (void)app.remote.link->notify("needs");
    } else if (done > last.done) {
      (void)app.remote.link->notify("done");
    }
  }
  // The counts are updated even while commands are not open, so a rise during that time is not
  // notified later.
  last = {blocked, done};
}

void show_qr(ShadeApp& app, UiHost& host, const std::optional<std::string>& text) {
  app.remote.qr.reset();  // the previous texture goes first
  if (!text) return;
  const std::optional<RgbaImage> image = qr_image(*text);
  // A text that cannot be made into a QR image leaves no QR.
  if (!image) return;
  auto texture = upscaled_texture(host, "phone-qr", *image);
  if (texture) app.remote.qr = std::move(*texture);
}

void set_link(ShadeApp& app, UiHost& host, const std::optional<std::string>& address, double now) {
  const RelayAddressCheck check = address ? check_relay_address(*address) : RelayAddressCheck{};
  ShadeSettings& settings = app.config.settings;
  if (check.verdict == RelayAddressVerdict::refused) {
    note(app, kRelayAddressRefused, now);
    return;
  }
  // Stopping clears the saved relay address and puts back the phone server's QR when a server
  // runs.
  if (check.verdict == RelayAddressVerdict::stop) {
    app.remote.link.reset();
    settings.link_url.clear();
    app.config.save();
    show_qr(app, host, phone_address(app));
    return;
  }
  // Commands taken under a pairing kept from before are in the record of an
  // earlier run; a pairing made now has none.
  const ReplayHistory history = settings.link_pair ? ReplayHistory::earlier : ReplayHistory::fresh;
  if (!settings.link_pair) {
    auto made = new_link_pair();
    if (!made) {
      note(app, "the relay link could not start: " + made.error(), now);
      return;
    }
    settings.link_pair = std::move(*made);
  }
  const LinkPair pair = *settings.link_pair;
  // The address and pairing are saved, and the QR shown, before the link is started.
  settings.link_url = check.address;
  app.config.save();
  show_qr(app, host, pairing_link(pair, check.address));
  auto started = start_link(check.address, pair, host.wake_ui(), LinkTimings{},
                            platform::state_dir() / kReplayGuardFile, history);
  if (!started) {
    app.remote.link.reset();
    note(app, started.error(), now);
    return;
  }
  app.remote.link = std::move(*started);
  app.remote.inbox_sent.text.clear();
  // Clearing the relay's last stable part makes relay_throttle see a change on its next call and
  // hand over at once.
  app.remote.relay_sent.stable.clear();
  app.remote.link_status = kLinkConnecting;
}

std::optional<std::string> relay_pairing_link(const ShadeApp& app) {
  if (!app.remote.link) return std::nullopt;
  // The link is made from the running link's own pair and relay address, not from the settings.
  return pairing_link(app.remote.link->pair, app.remote.link->relay);
}

}  // namespace trovik
