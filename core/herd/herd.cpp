/*
 * Converts between status words and AgentStatus, and hands out herd revisions from one
 * process-wide counter.
 */
#include "core/herd/herd.h"

#include <atomic>

namespace trovik {

AgentStatus status_from_word(std::string_view word) {
  if (word == "blocked") return AgentStatus::blocked;
  if (word == "done") return AgentStatus::done;
  if (word == "working") return AgentStatus::working;
  if (word == "idle") return AgentStatus::idle;
  return AgentStatus::unknown;
}

std::string_view status_name(AgentStatus status) {
  switch (status) {
    case AgentStatus::blocked: return "blocked";
    case AgentStatus::done: return "done";
    case AgentStatus::working: return "working";
    case AgentStatus::idle: return "idle";
    case AgentStatus::unknown: return "unknown";
  }
  // Reached only for a value outside the enumerators.
  return "unknown";
}

std::uint64_t fresh_herd_revision() {
  // Herds are made on more than one thread in tests; 0 is never handed out.
  static std::atomic<std::uint64_t> next{1};
  // Relaxed order is enough: only distinct values matter, not ordering against other memory.
  return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace trovik
