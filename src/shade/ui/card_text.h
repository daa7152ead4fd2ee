#pragma once
// A card's conversation laid out once and kept: each turn's text as shown
// (with its prefix, or cut to one line), broken into lines at the area's
// width. Wrapping costs more than drawing, and a conversation changes
// rarely, so the layout is kept per pane until its turns, the width or the
// fonts change; drawing then paints only the lines on screen.

#include <imgui.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/herd/turn.h"
#include "src/image/rgba.h"
#include "src/base/seeded_hash.h"
#include "src/gui/gui_context.h"
#include "src/image/text_inks.h"

namespace trovik {

struct TextBlock {
  std::string text;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> lines;  // byte ranges of text, one per line
  float size = 0;
  Rgba colour;
  bool background = false;    // painted on bg behind the glyphs
  bool cut = false;           // cut to one line: the whole text shows on hover
  std::string full;           // the whole text when cut
  float gap_before = 0;       // extra space above (a user's turn after the first)
  [[nodiscard]] float height() const { return static_cast<float>(lines.size()) * size; }
};

// Breaks the text into lines no wider than `width` at word boundaries (a
// word longer than the width is broken inside); line feeds end lines too.
[[nodiscard]] std::vector<std::pair<std::uint32_t, std::uint32_t>> wrap_lines(const ImFont& font, float size,
                                                                              std::string_view text, float width);

class ConversationLayouts {
 public:
  // The blocks of the pane's conversation at this width, laid out again only
  // when the turn list, the width, the colours or the fonts changed.
  const std::vector<TextBlock>& layout(const GuiContext& gui, const TextInks& inks, const std::string& pane,
                                       const TurnList& turns, float width);
  // Forgets the panes not laid out since the last call.
  void sweep();

 private:
  struct Entry {
    TurnList turns;
    float width = 0;
    const ImFont* font = nullptr;
    TextInks inks;
    std::vector<TextBlock> blocks;
    bool used = false;
  };
  SeededMap<Entry> entries_;
};

}  // namespace trovik
