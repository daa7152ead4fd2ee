/*
 * Lays out a conversation's turns as text blocks broken into lines and keeps the result per pane.
 * layout prefixes user turns and paints them on a background, keeps assistant text as it is, and
 * cuts tool turns to a single line through tool_block. It wraps every block except tool lines with
 * wrap_lines, using the monospace font. An entry is laid out again only when the turn list, the
 * width, the font or the inks differ. sweep drops the entries no layout call touched since the
 * previous sweep, so every pane on screen must be laid out before each sweep.
 */
#include "src/shade/ui/card_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/base/text.h"
#include "core/base/utf8.h"

namespace trovik {

namespace {

constexpr float kTurnSize = 10.5f, kToolSize = 9.5f;

std::uint32_t u32(std::size_t v) { return static_cast<std::uint32_t>(v); }

// One tool line: cut with "…" where it does not fit the width.
TextBlock tool_block(const GuiContext& gui, const TextInks& inks, const Turn& turn, float width) {
  TextBlock b;
  b.size = kToolSize;
  b.colour = inks.well.dim;
  const std::string line = fmt::format("  \u25b8 {}", turn.text);
  const ImFont* font = gui.font(FontFamily::monospace, kToolSize);
  const float advance =
      font ? std::max(font->CalcTextSizeA(kToolSize, std::numeric_limits<float>::max(), 0.0f, "M").x, 1.0f) : 6.0f;
  const auto fits = static_cast<std::size_t>(std::max(1.0f, std::floor(width / advance)));
  // Tool lines are single lines: line feeds in them show as spaces.
  std::string flat = line;
  std::ranges::replace(flat, '\n', ' ');
  b.cut = char_count(flat) > fits;
  b.text = b.cut ? ellipsize(flat, fits) : flat;
  if (b.cut) b.full = std::move(flat);
  b.lines = {{0, u32(b.text.size())}};
  return b;
}

}  // namespace

std::vector<std::pair<std::uint32_t, std::uint32_t>> wrap_lines(const ImFont& font, float size, std::string_view text,
                                                                float width) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> lines;
  // CalcWordWrapPositionA takes a scale relative to the font's own size, so the wanted size is
  // turned into that ratio.
  const float scale = size / font.FontSize;
  std::size_t start = 0;
  while (true) {
    const std::size_t feed = text.find('\n', start);
    const std::size_t para_end = feed == std::string_view::npos ? text.size() : feed;
    std::size_t s = start;
    if (s == para_end) lines.emplace_back(u32(s), u32(s));  // an empty line keeps its height
    while (s < para_end) {
      const char* begin = text.data() + s;
      const char* end = text.data() + para_end;
      const char* eol = font.CalcWordWrapPositionA(scale, begin, end, width);
      // When not even one character fits the width, one whole UTF-8 character is taken anyway, so
      // the loop always moves forward.
      if (eol == begin) eol = begin + std::max<std::size_t>(1, decode_utf8(text, s).len);  // one character at least
      std::size_t line_end = static_cast<std::size_t>(eol - text.data());
      std::size_t trimmed = line_end;
      while (trimmed > s && (text[trimmed - 1] == ' ' || text[trimmed - 1] == '\t')) --trimmed;
      // Trailing blanks are left out of the line's range, but the next line starts from the
      // untrimmed end.
      lines.emplace_back(u32(s), u32(trimmed));
      s = line_end;
      while (s < para_end && (text[s] == ' ' || text[s] == '\t')) ++s;  // blanks after a wrap are not shown
    }
    if (feed == std::string_view::npos) break;
    start = feed + 1;
  }
  return lines;
}

const std::vector<TextBlock>& ConversationLayouts::layout(const GuiContext& gui, const TextInks& inks,
                                                          const std::string& pane, const TurnList& turns,
                                                          float width) {
  Entry& e = entries_[pane];
  e.used = true;
  const ImFont* font = gui.font(FontFamily::monospace, kTurnSize);
  // Any differing input lays the whole conversation out again; otherwise the kept blocks are
  // returned as they are.
  if (e.turns == turns && e.width == width && e.font == font && e.inks == inks) return e.blocks;
  e.turns = turns;
  e.width = width;
  e.font = font;
  e.inks = inks;
  e.blocks.clear();
  // Without a turn list the entry is left with no blocks.
  if (!turns) return e.blocks;
  bool first = true;
  for (const Turn& turn : *turns) {
    TextBlock b;
    switch (turn.role) {
      case TurnRole::user:
        b.text = fmt::format("\u203a {}", turn.text);
        b.colour = inks.bg.hi;  // on bg behind the glyphs, in the well
        b.background = true;
        b.gap_before = first ? 0 : 4;
        break;
      case TurnRole::assistant:
        b.text = turn.text;
        b.colour = inks.well.lcd;
        break;
      case TurnRole::tool: b = tool_block(gui, inks, turn, width); break;
    }
    if (turn.role != TurnRole::tool) {
      b.size = kTurnSize;
      // Without a font the block gets no lines, so its height() is 0.
      if (font) b.lines = wrap_lines(*font, kTurnSize, b.text, width);
    }
    e.blocks.push_back(std::move(b));
    first = false;
  }
  return e.blocks;
}

void ConversationLayouts::sweep() {
  // Entries untouched since the last sweep are erased first; the survivors are then marked unused,
  // so the next frame's layout calls must touch them again.
  std::erase_if(entries_, [](const auto& entry) { return !entry.second.used; });
  for (auto& [pane, entry] : entries_) entry.used = false;
}

}  // namespace trovik
