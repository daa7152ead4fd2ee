#pragma once
// What the worker last read of each watched screen, so that a screen pass
// wakes the main thread only when a screen changed. A screen counts as the
// same when both its revision and its text are; the text is kept as a hash,
// since a multiplexer may leave the revision at 0.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "src/tavro/polls.h"

namespace trovik {

class ScreenMemory {
 public:
  // True when the screen differs from the one last read for the pane (or
  // none was); it is remembered either way.
  [[nodiscard]] bool changed(std::string_view pane, const AgentScreen& screen) {
    const std::size_t hash = std::hash<std::string_view>{}(screen.text);
    auto it = std::ranges::find(seen_, pane, &Seen::pane);
    if (it == seen_.end()) {
      seen_.push_back({std::string(pane), screen.revision, hash});
      return true;
    }
    if (it->revision == screen.revision && it->text_hash == hash) return false;
    it->revision = screen.revision;
    it->text_hash = hash;
    return true;
  }

  // Forgets the panes no longer watched: one watched again counts as new.
  void keep_only(const std::vector<std::string>& panes) {
    std::erase_if(seen_, [&](const Seen& s) { return std::ranges::find(panes, s.pane) == panes.end(); });
  }

  // After a reconnection every screen counts as new.
  void clear() { seen_.clear(); }

 private:
  struct Seen {
    std::string pane;
    std::uint64_t revision = 0;
    std::size_t text_hash = 0;
  };
  // A handful of watched panes: a plain list beats a map.
  std::vector<Seen> seen_;
};

}  // namespace trovik
