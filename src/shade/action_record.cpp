/*
 * Turns each PhoneAction alternative into a JSON record for the developer log through `std::visit`
 * over `Overloaded`. The prompt texts of Prompt and Start pass through `text_summary`, other
 * members go in as they are, and the four kinds that carry only a pane share `pane_only`.
 */
#include "src/shade/action_record.h"

#include "src/base/dev_log.h"
#include "core/base/overloaded.h"

namespace trovik {

namespace {


// The record shape shared by Seen, Undo, Stop and Close.
Json pane_only(const char* cmd, const std::string& pane) { return Json{{"cmd", cmd}, {"pane", pane}}; }

}  // namespace

// Adding an alternative to PhoneAction without a lambda here stops this from compiling.
Json action_record(const PhoneAction& action) {
  return std::visit(
      Overloaded{
          [](const PhoneAction::Keys& a) {
            // Keys records the ask it was sent with as well as the key.
            return Json{{"cmd", "keys"}, {"pane", a.pane}, {"key", a.key}, {"ask", a.ask}};
          },
          [](const PhoneAction::Prompt& a) {
            return Json{{"cmd", "prompt"}, {"pane", a.pane}, {"text", text_summary(a.text)}};
          },
          [](const PhoneAction::Seen& a) { return pane_only("seen", a.pane); },
          [](const PhoneAction::Undo& a) { return pane_only("undo", a.pane); },
          [](const PhoneAction::Stop& a) { return pane_only("stop", a.pane); },
          [](const PhoneAction::Close& a) { return pane_only("close", a.pane); },
          [](const PhoneAction::Start& a) {
            return Json{{"cmd", "start"}, {"kind", a.kind}, {"folder", a.folder}, {"prompt", text_summary(a.prompt)}};
          },
      },
      action.value);
}

}  // namespace trovik
