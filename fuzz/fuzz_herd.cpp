// libFuzzer target for the multiplexer's JSON as the herd reads it: the
// input's lines are applied in turn as a snapshot, an agent list and an event.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/base/json.h"
#include "core/herd/attention.h"
#include "core/herd/herd_ops.h"
#include "core/herd/texts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  trovik::Herd herd;
  double now = 0;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    const auto value = trovik::parse_json(line);
    if (!value) continue;
    now += 1;
    trovik::apply_snapshot(herd, *value, now);
    trovik::sync_agents(herd, *value, now);
    trovik::apply_event(herd, *value, now);
    if (const trovik::Json* agents = trovik::json_array(*value, "agents")) trovik::sync_agents(herd, *agents, now);
  }
  if (trovik::attention_order(herd).size() != herd.agents.size()) __builtin_trap();
  (void)trovik::front_agent(herd);
  (void)trovik::status_line(herd);
  return 0;
}
