#pragma once
// Claude Code and Codex transcript lines turned into conversation turns. Pure
// functions: one line in, zero or more turns out, never an error.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "core/herd/turn.h"

namespace trovik {

// Which transcript format an agent writes, which decides where the tailer
// looks for its transcript and how its lines are read.
enum class TranscriptKind { claude, codex, other };

// Lines longer than this yield nothing, unread.
inline constexpr std::size_t kMaxTranscriptLine = 4u * 1024 * 1024;
// A turn's text is cut to this many characters, so one huge answer cannot
// crowd out the rest of a conversation.
inline constexpr std::size_t kMaxTurnChars = 4000;

// A turn with the text trimmed and cut to kMaxTurnChars; none for a blank text.
[[nodiscard]] std::optional<Turn> make_turn(TurnRole role, std::string_view text);
[[nodiscard]] std::optional<Turn> user_turn(std::string_view text);
// From the agent's name, case-insensitively: "claude…", "codex…", else other.
[[nodiscard]] TranscriptKind transcript_kind(std::string_view agent_name);
// The one-line text a tool call shows as: "tool · detail", the detail being
// the first line of the input's command, path, pattern and the like (a
// patch's file name), cut to 160 characters; the tool alone without one.
[[nodiscard]] std::string tool_call_summary(std::string_view tool, const Json& input);
// The trimmed text between the first "<tag>" and the "</tag>" after it.
[[nodiscard]] std::optional<std::string> tag_content(std::string_view text, std::string_view tag);
// The turns of one Claude Code transcript line; none for a malformed line.
[[nodiscard]] std::vector<Turn> parse_claude_line(std::string_view line);
// The folder name Claude Code files a project's transcripts under: every
// character but an ASCII letter or digit becomes "-".
[[nodiscard]] std::string claude_project_dir_name(std::string_view folder);

// The turns of one Codex session line; none for a malformed line.
[[nodiscard]] std::vector<Turn> parse_codex_line(std::string_view line);
[[nodiscard]] std::vector<Turn> parse_transcript_line(std::string_view line, bool is_codex);
// The working folder a Codex session line names (its payload's "cwd", or a
// "<cwd>" tag in the text), which ties a session file to an agent's folder.
[[nodiscard]] std::optional<std::string> codex_session_cwd(std::string_view line);

}  // namespace trovik
