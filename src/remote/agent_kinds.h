#pragma once
// The agent kinds a new agent may be started with, in the order every list of
// kinds follows (the new-agent form, the inbox for phones).

#include <array>
#include <string_view>

namespace trovik {

inline constexpr std::array<std::string_view, 24> kAgentKinds = {
    "claude", "codex", "pi",    "opencode", "gemini", "cursor", "copilot", "amp",
    "grok",   "hermes", "droid", "kimi",    "kiro",   "qwen",   "cline",   "kilo",
    "devin",  "agy",   "omp",   "mastracode", "qodercli", "letta", "maki",  "muse",
};

[[nodiscard]] constexpr bool is_agent_kind(std::string_view kind) {
  for (std::string_view k : kAgentKinds)
    if (k == kind) return true;
  return false;
}

}  // namespace trovik
