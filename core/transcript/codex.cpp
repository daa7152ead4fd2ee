// Codex session lines: messages and tool calls become turns, and the session
// start tells the working folder.

#include <array>

#include "core/base/text.h"
#include "core/transcript/json_scan.h"
#include "core/transcript/summary_input.h"
#include "core/transcript/transcript.h"

namespace trovik {

namespace {

using json_scan::Cursor;

// Context that Codex injects as user messages; the user never typed it.
constexpr std::array<std::string_view, 6> kInjectedContextPrefixes = {
    "<environment_context>", "<user_instructions>", "<permissions instructions>",
    "# AGENTS.md instructions", "<turn_aborted>", "<user_shell_command>"};

// Raw JSON values of the members an item is read by; an empty view is a
// missing member.
struct CodexItem {
  std::string_view type;
  std::string_view role;
  std::string_view content;
  std::string_view name;
  std::string_view arguments;
  std::string_view input;
  std::string_view action;
};

// One line read twice over: `self` holds its top-level members and `payload` the members of its
// "payload" object; read_codex_line takes `payload` for "response_item" lines and `self` for the
// item types listed there.
struct CodexLine {
  CodexItem self;            // the line read as an item
  // Stays false when "payload" is missing or is not an object; a "response_item" line then yields
  // no turns.
  bool payload_item = false;  // "payload" is an object, read into `payload`
  CodexItem payload;
};

bool read_item_member(std::string_view key, Cursor& member, CodexItem& item) {
  if (key == "type") return member.value(&item.type);
  if (key == "role") return member.value(&item.role);
  if (key == "content") return member.value(&item.content);
  if (key == "name") return member.value(&item.name);
  if (key == "arguments") return member.value(&item.arguments);
  if (key == "input") return member.value(&item.input);
  if (key == "action") return member.value(&item.action);
  return member.value();
}

// Skims the line in one pass, descending into "payload" as it goes by, so
// that a large payload is not scanned twice. The caller checks the whole line
// once it yields turns.
bool read_line(std::string_view text, CodexLine& line) {
  Cursor cur(text, json_scan::Strings::skimmed);
  if (cur.peek() != '{') return false;
  const bool ok = cur.object([&](std::string_view key, Cursor& member) {
    if (key == "payload") {
      // A repeated "payload" member replaces the earlier one whole, as a parsed JSON object keeps
      // only the last member of a name.
      line.payload = {};
      line.payload_item = member.peek() == '{';
      if (!line.payload_item) return member.value();
      return member.object(
          [&](std::string_view k, Cursor& m) { return read_item_member(k, m, line.payload); });
    }
    // Later top-level members of the same name overwrite the earlier view.
    return read_item_member(key, member, line.self);
  });
  // Text after the closing brace fails the read, so that line yields no turns.
  return ok && cur.at_end();
}

// A text that holds JSON is read as that JSON; any other value stays as it is.
Json parse_tool_arguments(std::string_view raw) {
  // A JSON string whose decoded text is itself valid JSON, such as an object of arguments, is
  // parsed as that JSON; a string like "ls -la" is not valid JSON and is kept as its plain text.
  if (json_scan::is_string(raw)) {
    const std::string text = json_scan::text_of(raw);
    if (json_scan::is_valid(text)) return summary_input(text);
    return text;
  }
  return summary_input(raw);
}

std::optional<Json> tool_input(const std::optional<Json>& arguments, const CodexItem& item) {
  // "arguments" wins over "input"; with neither, the caller passes null to tool_call_summary.
  if (arguments) return arguments;
  if (!item.input.empty()) return summary_input(item.input);
  return std::nullopt;
}

std::vector<std::string> content_texts(std::string_view raw_array) {
  std::vector<std::string> texts;
  Cursor cur(raw_array);
  (void)cur.array([&](Cursor& element) {
    if (element.peek() != '{') return element.value();
    std::string_view text;
    const bool ok = element.object([&](std::string_view key, Cursor& member) {
      return key == "text" ? member.value(&text) : member.value();
    });
    if (json_scan::is_string(text)) texts.push_back(json_scan::text_of(text));
    return ok;
  });
  return texts;
}

bool is_injected_context(std::string_view text) {
  // Leading white space is ignored, so an injected block after a blank line is still caught.
  const std::string_view start = trim_start(text);
  for (std::string_view prefix : kInjectedContextPrefixes) {
    if (start.starts_with(prefix)) return true;
  }
  return false;
}

std::vector<Turn> codex_message_turns(const std::vector<std::string>& texts, TurnRole role) {
  std::vector<Turn> turns;
  for (const std::string& text : texts) {
    // Only user texts are screened; an assistant text that starts with one of these prefixes
    // stays.
    if (role == TurnRole::user && is_injected_context(text)) continue;
    // Texts for which make_turn gives no turn are dropped without leaving a gap.
    if (std::optional<Turn> turn = make_turn(role, text)) turns.push_back(std::move(*turn));
  }
  return turns;
}

std::vector<Turn> single_turn_list(std::optional<Turn> turn) {
  std::vector<Turn> turns;
  if (turn) turns.push_back(std::move(*turn));
  return turns;
}

std::vector<Turn> message_turns(const CodexItem& item) {
  const std::string role = json_scan::text_of(item.role);
  // Any other role, or a missing or non-string one, gives no turns.
  if (role != "assistant" && role != "user") return {};
  std::vector<std::string> texts;
  // Content that is neither an array nor a string leaves `texts` empty, so the message gives no
  // turns.
  if (json_scan::is_array(item.content)) {
    texts = content_texts(item.content);
  } else if (json_scan::is_string(item.content)) {
    texts.push_back(json_scan::text_of(item.content));
  }
  return codex_message_turns(texts, role == "user" ? TurnRole::user : TurnRole::assistant);
}

std::vector<Turn> tool_call_turns(std::string_view tool, const Json& input) {
  return single_turn_list(make_turn(TurnRole::tool, tool_call_summary(tool, input)));
}

// The text between "<cwd>" and "</cwd>" in a raw line, its JSON escapes for
// back-slashes and slashes undone.
std::optional<std::string> raw_cwd_tag(std::string_view line) {
  constexpr std::string_view kOpen = "<cwd>";
  constexpr std::string_view kClose = "</cwd>";
  const std::size_t open = line.find(kOpen);
  if (open == std::string_view::npos) return std::nullopt;
  const std::size_t start = open + kOpen.size();
  const std::size_t close = line.find(kClose, start);
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view escaped = line.substr(start, close - start);
  std::string unslashed;
  // Two passes, in this order. The first collapses each doubled back-slash to one, and the second
  // drops a back-slash before a slash. For example, the escaped bytes a\/b\\c become a\/b\c after
  // the first pass, then a/b\c.
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    unslashed += escaped[i];
    if (escaped[i] == '\\' && i + 1 < escaped.size() && escaped[i + 1] == '\\') ++i;
  }
  std::string out;
  for (std::size_t i = 0; i < unslashed.size(); ++i) {
    if (unslashed[i] == '\\' && i + 1 < unslashed.size() && unslashed[i + 1] == '/') continue;
    out += unslashed[i];
  }
  return out;
}

// The "cwd" text of a raw object value, read member by member.
std::optional<std::string> cwd_member(std::string_view raw_object) {
  std::string_view cwd;
  Cursor cur(raw_object);
  // A value that fails to read gives no folder, even when "cwd" was read before the failure.
  if (!cur.object([&](std::string_view key, Cursor& member) {
        return key == "cwd" ? member.value(&cwd) : member.value();
      })) {
    return std::nullopt;
  }
  if (!json_scan::is_string(cwd)) return std::nullopt;
  return json_scan::text_of(cwd);
}

// The turns of a skimmed line.
std::vector<Turn> read_codex_line(std::string_view line) {
  // Over-long lines are dropped before any scanning.
  if (line.size() > kMaxTranscriptLine) return {};
  CodexLine parsed;
  if (!read_line(line, parsed) || !json_scan::is_string(parsed.self.type)) return {};
  const std::string line_type = json_scan::text_of(parsed.self.type);
  const CodexItem* item = nullptr;
  // "response_item" lines carry their item in "payload"; the other listed line types are items at
  // the top level.
  if (line_type == "response_item") {
    if (parsed.payload_item) item = &parsed.payload;
  } else if (line_type == "message" || line_type == "function_call" || line_type == "custom_tool_call" ||
             line_type == "local_shell_call") {
    item = &parsed.self;
  }
  if (!item || !json_scan::is_string(item->type)) return {};
  const std::string item_type = json_scan::text_of(item->type);
  if (item_type == "message") return message_turns(*item);
  if (item_type == "function_call" || item_type == "custom_tool_call") {
    const std::string name = json_scan::text_of(item->name);
    // text_of gives an empty text for a missing or non-string name, so such calls are named
    // "tool".
    const std::string tool = name.empty() ? "tool" : name;
    std::optional<Json> arguments;
    // Without "arguments" the optional stays empty, and tool_input falls back to "input".
    if (!item->arguments.empty()) arguments = parse_tool_arguments(item->arguments);
    return tool_call_turns(tool, tool_input(arguments, *item).value_or(nullptr));
  }
  // The "action" value is summarised as the input of a tool named "shell".
  if (item_type == "local_shell_call") return tool_call_turns("shell", summary_input(item->action));
  return {};
}

}  // namespace

std::vector<Turn> parse_codex_line(std::string_view line) {
  std::vector<Turn> turns = read_codex_line(line);
  // The line was only skimmed, so its strings are unchecked. It is checked whole only here, when
  // it yields turns, and a line that fails the check gives no turns at all.
  if (!turns.empty() && !json_scan::is_valid(line)) return {};
  return turns;
}

std::vector<Turn> parse_transcript_line(std::string_view line, bool is_codex) {
  return is_codex ? parse_codex_line(line) : parse_claude_line(line);
}

std::optional<std::string> codex_session_cwd(std::string_view line) {
  Cursor cur(line);
  std::string_view payload;
  std::string_view cwd;
  bool is_object = cur.peek() == '{';
  bool ok = false;
  if (is_object) {
    ok = cur.object([&](std::string_view key, Cursor& member) {
      if (key == "payload") return member.value(&payload);
      if (key == "cwd") return member.value(&cwd);
      return member.value();
    });
  } else {
    // A line that is not an object is still read as one value, so that the end check below applies
    // to it too.
    ok = cur.value();
  }
  // A line that fails to read, or has text after its value, gives no folder, not even from a <cwd>
  // tag.
  if (!ok || !cur.at_end()) return std::nullopt;
  // With a "payload" member, only a string "cwd" inside an object payload is used, and a top-level
  // "cwd" is ignored. The top-level "cwd" counts only when there is no payload. In every other
  // case the raw <cwd> tag is the last resort.
  if (!payload.empty()) {
    if (json_scan::is_object(payload)) {
      if (std::optional<std::string> found = cwd_member(payload)) return found;
    }
  } else if (is_object && json_scan::is_string(cwd)) {
    return json_scan::text_of(cwd);
  }
  return raw_cwd_tag(line);
}

}  // namespace trovik
