// Turn construction and the parts that both transcript formats share: the
// agent's transcript kind, the one-line tool-call summary and tag contents.

#include <algorithm>
#include <array>

#include "core/base/text.h"
#include "core/transcript/json_scan.h"
#include "core/transcript/summary_input.h"
#include "core/transcript/transcript.h"

namespace trovik {

namespace {

// The detail members of a tool input, in the order they are tried.
constexpr std::array<std::string_view, 10> kDetailMembers = {
    "command", "cmd", "file_path", "path", "pattern", "url", "query", "description", "prompt", "skill"};

constexpr std::string_view kBeginPatch = "*** Begin Patch";
constexpr std::array<std::string_view, 3> kPatchFileHeaders = {"*** Update File: ", "*** Add File: ",
                                                               "*** Delete File: "};

bool starts_with_ascii_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// A shell, an option and a script: ["bash", "-lc", "..."] runs the script.
bool is_shell_invocation(const std::vector<std::string_view>& parts) {
  return parts.size() == 3 && parts[1].starts_with('-') && parts[0].ends_with("sh");
}

// The detail of a tool input, or none when the summary is the tool alone.
std::optional<std::string_view> input_detail(const Json& input) {
  if (input.is_string()) return input.get_ref<const std::string&>();
  if (!input.is_object()) return std::nullopt;
  for (std::string_view member : kDetailMembers) {
    const std::string* text = json_string(input, member);
    if (text && !trim(*text).empty()) return *text;
  }
  return std::nullopt;
}

// The joined texts of a "command" array (see is_shell_invocation).
std::optional<std::string> command_array_detail(const Json& input) {
  const Json* command = json_array(input, "command");
  if (!command) return std::nullopt;
  std::vector<std::string_view> parts;
  for (const Json& element : *command) {
    if (element.is_string()) parts.push_back(element.get_ref<const std::string&>());
  }
  if (is_shell_invocation(parts)) return std::string(parts[2]);
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) joined += ' ';
    joined += parts[i];
  }
  return joined;
}

// The file path of a patch text, when the detail is one.
std::string_view patch_file(std::string_view detail) {
  if (!detail.starts_with(kBeginPatch)) return detail;
  for (std::size_t start = 0; start <= detail.size();) {
    const std::size_t end = std::min(detail.find('\n', start), detail.size());
    const std::string_view line = detail.substr(start, end - start);
    for (std::string_view header : kPatchFileHeaders) {
      if (line.starts_with(header)) return line.substr(header.size());
    }
    start = end + 1;
  }
  return detail;
}

// The first line that is not blank, trimmed; the empty text when none is.
std::string_view first_nonblank_line(std::string_view text) {
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = trim(text.substr(start, end - start));
    if (!line.empty()) return line;
    start = end + 1;
  }
  return {};
}

}  // namespace

Json summary_input(std::string_view raw) {
  json_scan::Cursor cur(raw);
  const char kind = cur.peek();
  if (kind == '"') {
    std::string_view text;
    return cur.value(&text) ? Json(json_scan::text_of(text)) : Json(nullptr);
  }
  if (kind != '{') return nullptr;
  Json out = Json::object();
  const bool ok = cur.object([&](std::string_view key, json_scan::Cursor& member) {
    std::string_view value;
    if (!member.value(&value)) return false;
    // "command" is among the detail members; it is also read as an array.
    if (std::find(kDetailMembers.begin(), kDetailMembers.end(), key) != kDetailMembers.end()) {
      out[std::string(key)] = json_scan::tree_of(value);
    }
    return true;
  });
  return ok ? out : Json(nullptr);
}

std::optional<Turn> make_turn(TurnRole role, std::string_view text) {
  const std::string_view trimmed = trim(text);
  if (trimmed.empty()) return std::nullopt;
  return Turn{truncate_chars(trimmed, kMaxTurnChars), role};
}

std::optional<Turn> user_turn(std::string_view text) { return make_turn(TurnRole::user, text); }

TranscriptKind transcript_kind(std::string_view agent_name) {
  if (starts_with_ascii_nocase(agent_name, "claude")) return TranscriptKind::claude;
  if (starts_with_ascii_nocase(agent_name, "codex")) return TranscriptKind::codex;
  return TranscriptKind::other;
}

std::string tool_call_summary(std::string_view tool, const Json& input) {
  std::optional<std::string> owned;
  std::optional<std::string_view> detail = input_detail(input);
  if (!detail && input.is_object()) {
    owned = command_array_detail(input);
    if (owned) detail = *owned;
  }
  if (!detail) return std::string(tool);
  const std::string_view line = first_nonblank_line(patch_file(*detail));
  std::string out(tool);
  out += " ";
  out += kMiddleDot;
  out += " ";
  out += truncate_chars(line, 160);
  return out;
}

std::optional<std::string> tag_content(std::string_view text, std::string_view tag) {
  const std::string open = "<" + std::string(tag) + ">";
  const std::string close = "</" + std::string(tag) + ">";
  const std::size_t start = text.find(open);
  if (start == std::string_view::npos) return std::nullopt;
  const std::size_t end = text.find(close, start);
  if (end == std::string_view::npos) return std::nullopt;
  const std::size_t body = start + open.size();
  // A closing tag that overlaps the opening one ends before its body starts.
  if (end < body) return std::string{};
  return std::string(trim(text.substr(body, end - body)));
}

}  // namespace trovik
