// Claude Code transcript lines: user and assistant messages become turns.

#include <array>
#include <cstring>

#include "core/base/text.h"
#include "core/base/utf8.h"
#include "core/transcript/json_scan.h"
#include "core/transcript/summary_input.h"
#include "core/transcript/transcript.h"

namespace trovik {

namespace {

using json_scan::Cursor;

constexpr std::string_view kReminderOpen = "<system-reminder>";
constexpr std::string_view kReminderClose = "</system-reminder>";

// Texts of user parts that the agent or its hooks wrote, not the user.
constexpr std::array<std::string_view, 9> kIgnoredUserPrefixes = {
    "<task-notification>", "<local-command-caveat>", "<local-command-stdout>",
    "<local-command-stderr>", "<bash-stdout>", "<bash-stderr>",
    "<persisted-output>", "<user-prompt-submit-hook>", "Caveat: "};

// Line members that, when true, mark a line the conversation does not show.
constexpr std::array<std::string_view, 4> kHidingFlags = {"isSidechain", "isMeta", "isCompactSummary",
                                                          "isVisibleInTranscriptOnly"};

// Raw JSON values of one content part; an empty view is a missing member.
struct ClaudePart {
  std::string_view type;
  std::string_view text;
  std::string_view name;
  std::string_view input;
};

// What a line holds for the parser; later members of the same name replace
// earlier ones, as in a parsed JSON object.
struct ClaudeLine {
  std::string_view type;
  std::array<bool, kHidingFlags.size()> flags{};
  bool has_content = false;
  std::vector<ClaudePart> parts;
};

// The cheap test that spares parsing lines that cannot hold a message.
bool mentions_role_word(std::string_view line) {
  const char* p = line.data();
  const char* end = p + line.size();
  while (p != end) {
    const auto* quote = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
    if (!quote) return false;
    const std::string_view rest(quote + 1, static_cast<std::size_t>(end - quote - 1));
    if (rest.starts_with("user\"") || rest.starts_with("assistant\"")) return true;
    p = quote + 1;
  }
  return false;
}

bool read_part(Cursor& cur, std::vector<ClaudePart>& parts) {
  ClaudePart& part = parts.emplace_back();
  if (cur.peek() != '{') return cur.value();
  return cur.object([&](std::string_view key, Cursor& member) {
    if (key == "type") return member.value(&part.type);
    if (key == "text") return member.value(&part.text);
    if (key == "name") return member.value(&part.name);
    if (key == "input") return member.value(&part.input);
    return member.value();
  });
}

bool read_message(Cursor& cur, ClaudeLine& line) {
  line.has_content = false;
  line.parts.clear();
  if (cur.peek() != '{') return cur.value();
  return cur.object([&](std::string_view key, Cursor& member) {
    if (key != "content") return member.value();
    line.has_content = false;
    line.parts.clear();
    switch (member.peek()) {
      case '"': {
        // A text content is one part of type "text".
        std::string_view text;
        if (!member.value(&text)) return false;
        line.parts.push_back({"\"text\"", text, {}, {}});
        line.has_content = true;
        return true;
      }
      case '[':
        line.has_content = true;
        return member.array([&](Cursor& element) { return read_part(element, line.parts); });
      default:
        return member.value();
    }
  });
}

// Skims the line: tool results and the like are passed over at memory speed,
// and the line is checked whole only when it yields turns.
bool read_line(std::string_view text, ClaudeLine& line) {
  Cursor cur(text, json_scan::Strings::skimmed);
  if (cur.peek() != '{') return false;
  const bool ok = cur.object([&](std::string_view key, Cursor& member) {
    if (key == "type") return member.value(&line.type);
    if (key == "message") return read_message(member, line);
    for (std::size_t i = 0; i < kHidingFlags.size(); ++i) {
      if (key == kHidingFlags[i]) {
        std::string_view raw;
        if (!member.value(&raw)) return false;
        line.flags[i] = json_scan::is_true(raw);
        return true;
      }
    }
    return member.value();
  });
  return ok && cur.at_end();
}

// Removes every <system-reminder> block. The text at each step is `kept`
// followed by `rest`, and `kept` never holds an opening tag; a removal can
// join one across the seam, which is looked for first.
std::string without_system_reminders(std::string_view text) {
  std::string kept;
  std::string_view rest = text;
  constexpr std::size_t kReach = kReminderOpen.size() - 1;
  for (;;) {
    if (!kept.empty() && !rest.empty()) {
      const std::size_t tail = std::min(kept.size(), kReach);
      const std::size_t head = std::min(rest.size(), kReach);
      std::array<char, 2 * kReach> buf{};
      std::memcpy(buf.data(), kept.data() + kept.size() - tail, tail);
      std::memcpy(buf.data() + tail, rest.data(), head);
      const std::size_t at = std::string_view(buf.data(), tail + head).find(kReminderOpen);
      if (at != std::string_view::npos) {
        // It starts in `kept` (it cannot fit in the head alone) and ends in `rest`.
        const std::size_t close = rest.find(kReminderClose, at + kReminderOpen.size() - tail);
        kept.resize(kept.size() - tail + at);
        if (close == std::string_view::npos) return kept;
        rest.remove_prefix(close + kReminderClose.size());
        continue;
      }
    }
    const std::size_t open = rest.find(kReminderOpen);
    if (open == std::string_view::npos) {
      kept += rest;
      return kept;
    }
    kept += rest.substr(0, open);
    const std::size_t close = rest.find(kReminderClose, open + kReminderOpen.size());
    if (close == std::string_view::npos) return kept;
    rest.remove_prefix(close + kReminderClose.size());
  }
}

std::optional<Turn> user_text_turn(std::string_view raw_text) {
  const std::string cleaned = without_system_reminders(raw_text);
  const std::string_view text = trim(cleaned);
  if (text.empty()) return std::nullopt;
  if (text.starts_with("<command-name>") || text.starts_with("<command-message>")) {
    const std::string line = tag_content(text, "command-name").value_or("") + " " +
                             tag_content(text, "command-args").value_or("");
    return user_turn(line);
  }
  if (text.starts_with("<bash-input>")) {
    const std::optional<std::string> typed = tag_content(text, "bash-input");
    if (!typed) return std::nullopt;
    return user_turn("! " + *typed);
  }
  for (std::string_view prefix : kIgnoredUserPrefixes) {
    if (text.starts_with(prefix)) return std::nullopt;
  }
  return user_turn(text);
}

}  // namespace

std::vector<Turn> parse_claude_line(std::string_view line) {
  if (line.size() > kMaxTranscriptLine || !mentions_role_word(line)) return {};
  ClaudeLine parsed;
  if (!read_line(line, parsed)) return {};
  const std::string type = json_scan::text_of(parsed.type);
  const bool assistant = type == "assistant";
  if (!assistant && type != "user") return {};
  for (bool flag : parsed.flags) {
    if (flag) return {};
  }
  std::vector<Turn> turns;
  if (!parsed.has_content) return turns;
  for (const ClaudePart& part : parsed.parts) {
    const std::string part_type = json_scan::text_of(part.type);
    std::optional<Turn> turn;
    if (assistant && part_type == "tool_use") {
      const std::string tool = json_scan::is_string(part.name) ? json_scan::text_of(part.name) : "tool";
      turn = make_turn(TurnRole::tool, tool_call_summary(tool, summary_input(part.input)));
    } else if (assistant && part_type == "text") {
      turn = make_turn(TurnRole::assistant, json_scan::text_of(part.text));
    } else if (!assistant && part_type == "text") {
      turn = user_text_turn(json_scan::text_of(part.text));
    }
    if (turn) turns.push_back(std::move(*turn));
  }
  if (!turns.empty() && !json_scan::is_valid(line)) return {};
  return turns;
}

std::string claude_project_dir_name(std::string_view folder) {
  while (folder.ends_with('/')) folder.remove_suffix(1);
  std::string out;
  out.reserve(folder.size());
  for (const Utf8At c : Utf8Chars(folder)) {
    const bool kept = (c.cp >= 'a' && c.cp <= 'z') || (c.cp >= 'A' && c.cp <= 'Z') || (c.cp >= '0' && c.cp <= '9');
    out += kept ? static_cast<char>(c.cp) : '-';
  }
  return out;
}

}  // namespace trovik
