#pragma once
// Shared by the herd's screen and text tests: the demo herd's two questions as
// written down independently of the demo code, and an FNV-1a 64 written apart
// from the code under test.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/herd/herd.h"

namespace trovik::testing {

// An agent whose pane shows `screen`.
inline Agent agent_with_screen(std::vector<std::string> screen) {
  Agent a;
  a.pane_id = "w1:p1";
  a.screen = std::move(screen);
  return a;
}

// FNV-1a 64 of the lines joined by line feeds, so that expected asks do not
// lean on the code under test.
inline std::string expected_ask(const std::vector<std::string>& cleaned) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (std::size_t i = 0; i < cleaned.size(); ++i) {
    const std::string bytes = (i > 0 ? "\n" : "") + cleaned[i];
    for (unsigned char b : bytes) {
      h ^= b;
      h *= 0x100000001b3ULL;
    }
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return hex;
}

// The demo herd's blocked agent.
inline const std::vector<std::string> kDemoBlocked{
    "● Typecheck and build are clean, 41.2 kB gzipped. Ready to push to staging.",
    "",
    "  Bash command",
    "  bunx wrangler deploy --env staging",
    "  Deploy the dashboard to the staging environment",
    "",
    "  Do you want to proceed?",
    "  ❯ 1. Yes",
    "    2. No, and tell Codex what to do differently (esc)"};

}  // namespace trovik::testing
