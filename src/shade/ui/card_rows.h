#pragma once
// The panel's display rows: one per agent, rebuilt every frame in attention
// order from the herd, and the heights that follow from them. Texts are
// copied; conversation turn lists are shared, not copied.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/herd/herd.h"
#include "core/herd/screen.h"
#include "src/shade/answers.h"

namespace trovik {

// A pending answer as the card shows it.
struct RowPending {
  std::string key;
  std::string label;  // the chosen option's label, empty when the key matched none
  double left = 0;    // seconds until it is sent, never below 0

  friend bool operator==(const RowPending&, const RowPending&) = default;
};

struct CardRow {
  std::string pane;
  std::string label;
  std::string folder;
  std::string workspace;            // the workspace's label, empty when unknown
  std::vector<std::string> screen;
  std::string text;                 // last assistant text (done, idle) or the summary
  std::vector<Choice> choices;      // a blocked agent's numbered choices
  std::optional<RowPending> pending;
  TurnList turns;                   // shared with the herd
  double since = 0;
  bool needs = false;               // blocked, or done and not seen
  bool open = false;                // needs, or the front agent
  bool front = false;
  bool tall = false;
  AgentStatus status = AgentStatus::unknown;
};

[[nodiscard]] std::vector<CardRow> build_card_rows(const Herd& herd, std::span<const PendingAnswer> pending,
                                                   const std::optional<std::string>& tall_pane, double now);

// The card's fixed heights, in points.
inline constexpr float kCardHeaderHeight = 26;
inline constexpr float kCardButtonsHeight = 28;
inline constexpr float kCardMainHeight = 150;
inline constexpr float kCardTallHeight = 440;
inline constexpr float kCardScreenHeight = 80;
inline constexpr float kAreaPadding = 4;  // the well's inset above and below, both areas

// The two areas of an open card: conversation and screen (0 when absent).
struct CardAreas {
  float conversation = 0;  // without the padding
  float screen = 0;

  friend bool operator==(const CardAreas&, const CardAreas&) = default;
};
[[nodiscard]] CardAreas card_areas(const CardRow& row);
// 26 for a closed card; header, areas (each + 4) and the buttons row when open.
[[nodiscard]] float card_height(const CardRow& row);

}  // namespace trovik
