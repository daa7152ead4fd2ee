/*
 * Turns what phones and the relay ask into herd commands. relay_command_action reads a relay's
 * JSON command into a PhoneAction. checked_phone_action then accepts or drops an action against
 * the current herd, and carry_out_action hands an accepted one to act_on_agent. Phone actions
 * enter at the check, while relay commands pass through the reader first. Nothing here reports a
 * refusal.
 */
#include "src/shade/remote_actions.h"

#include <string>
#include <string_view>

#include "core/base/text.h"
#include "core/herd/herd_ops.h"
#include "core/herd/screen.h"
#include "src/remote/validate.h"
#include "src/shade/app.h"
#include "core/base/overloaded.h"

namespace trovik {

namespace {

// A member that is missing or not a string reads as the empty text.
std::string member(const Json& command, std::string_view key) {
  // Going through json_string makes a number or object under the key read as empty text. A later
  // check (known pane, valid start) then turns it down, not the reader.
  const std::string* text = json_string(command, key);
  return text ? *text : std::string();
}

}  // namespace

std::optional<PhoneAction> relay_command_action(const Json& command) {
  if (!command.is_object()) return std::nullopt;
  const std::string type = member(command, "type");
  if (type == "start") {
    return PhoneAction{PhoneAction::Start{member(command, "kind"), member(command, "folder"), member(command, "prompt")}};
  }
  // Read once for every type that names a pane, and moved into whichever action matches; "start"
  // names no pane and ignores it.
  std::string pane = member(command, "pane");
  if (type == "keys") {
    return PhoneAction{PhoneAction::Keys{std::move(pane), member(command, "key"), member(command, "ask")}};
  }
  if (type == "prompt") return PhoneAction{PhoneAction::Prompt{std::move(pane), member(command, "text")}};
  if (type == "seen") return PhoneAction{PhoneAction::Seen{std::move(pane)}};
  if (type == "undo") return PhoneAction{PhoneAction::Undo{std::move(pane)}};
  if (type == "stop") return PhoneAction{PhoneAction::Stop{std::move(pane)}};
  if (type == "close") {
    // Only a literal JSON true confirms. The string "true", the number 1 or a missing member falls
    // through to nothing, like an unknown type.
    const Json* confirm = json_member(command, "confirm");
    if (confirm && confirm->is_boolean() && confirm->get<bool>()) return PhoneAction{PhoneAction::Close{std::move(pane)}};
  }
  return std::nullopt;
}

std::optional<AgentAction> checked_phone_action(const Herd& herd, const PhoneAction& action) {
  // A pane counts only if find_agent finds it in the herd passed in now, so an action for a pane
  // that has gone since it was sent is dropped.
  const auto known = [&](const std::string& pane) { return find_agent(herd, pane) != nullptr; };
  using Checked = std::optional<AgentAction>;
  return std::visit(
      Overloaded{
          [&](const PhoneAction::Keys& a) -> Checked {
            // All three must hold: a key the answer check accepts, an ask in hex16 form and a
            // known pane. The ask is carried through to the Answer unchanged.
            if (!is_answer_key(a.key) || !is_hex16(a.ask) || !known(a.pane)) return std::nullopt;
            return AgentAction::Answer{a.pane, a.key, a.ask};
          },
          [&](const PhoneAction::Prompt& a) -> Checked {
            // Counted in characters by char_count, not in bytes: a prompt of exactly
            // kMaxPromptChars passes, and one more character is refused.
            if (char_count(a.text) > kMaxPromptChars || !known(a.pane)) return std::nullopt;
            return AgentAction::Prompt{a.pane, a.text};
          },
          [&](const PhoneAction::Seen& a) -> Checked {
            if (!known(a.pane)) return std::nullopt;
            return AgentAction::Seen{a.pane};
          },
          [&](const PhoneAction::Undo& a) -> Checked { return AgentAction::Undo{a.pane}; },
          [&](const PhoneAction::Stop& a) -> Checked {
            const Agent* agent = find_agent(herd, a.pane);
            // Stopping needs an agent that is working now; a known pane in any other status is
            // refused like an unknown one.
            if (!agent || agent->status != AgentStatus::working) return std::nullopt;
            return AgentAction::Stop{a.pane};
          },
          [&](const PhoneAction::Close& a) -> Checked {
            if (!known(a.pane)) return std::nullopt;
            return AgentAction::Close{a.pane};
          },
          [&](const PhoneAction::Start& a) -> Checked {
            if (!valid_new_agent(a.kind, a.folder, a.prompt)) return std::nullopt;
            // Tagged StartFrom::phone for every start that reaches here, whether it was read from
            // a relay command or sent by a phone.
            return AgentAction::Start{a.kind, a.folder, a.prompt, StartFrom::phone};
          },
      },
      action.value);
}

void carry_out_action(ShadeApp& app, const PhoneAction& action, double now) {
  // Whatever act_on_agent returns is thrown away, and an action that fails its check does nothing
  // at all.
  if (auto checked = checked_phone_action(app.herd, action)) (void)act_on_agent(app, *checked, now);
}

void carry_out_actions(ShadeApp& app, std::span<const PhoneAction> actions, double now) {
  // Each check reads app.herd afresh, so it sees the herd as the actions before it in the span
  // left it.
  for (const PhoneAction& action : actions) carry_out_action(app, action, now);
}

}  // namespace trovik
