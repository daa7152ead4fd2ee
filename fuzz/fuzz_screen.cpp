// libFuzzer target for screen text: the lines, the question, its choices and
// its fingerprint, as the worker and the herd read them from a pane.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/herd/herd.h"
#include "core/herd/screen.h"
#include "core/herd/texts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  trovik::Agent agent;
  agent.pane_id = "w1:p1";
  agent.status = trovik::AgentStatus::blocked;
  agent.screen = trovik::screen_lines(text, 40);
  const trovik::ScreenQuestion question = trovik::screen_question(agent.screen);
  if (!question.ask.empty() && question.ask.size() != 16) __builtin_trap();
  (void)trovik::question_text(agent);
  (void)trovik::describe_agent(agent);
  (void)trovik::clean_display_text(text);
  return 0;
}
