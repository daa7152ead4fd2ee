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

enum class TranscriptKind { claude, codex, other };

// Lines longer than this yield nothing, unread.
inline constexpr std::size_t kMaxTranscriptLine = 4u * 1024 * 1024;
inline constexpr std::size_t kMaxTurnChars = 4000;

[[nodiscard]] std::optional<Turn> make_turn(TurnRole role, std::string_view text);
[[nodiscard]] std::optional<Turn> user_turn(std::string_view text);
[[nodiscard]] TranscriptKind transcript_kind(std::string_view agent_name);
[[nodiscard]] std::string tool_call_summary(std::string_view tool, const Json& input);
[[nodiscard]] std::optional<std::string> tag_content(std::string_view text, std::string_view tag);
[[nodiscard]] std::vector<Turn> parse_claude_line(std::string_view line);
[[nodiscard]] std::string claude_project_dir_name(std::string_view folder);

[[nodiscard]] std::vector<Turn> parse_codex_line(std::string_view line);
[[nodiscard]] std::vector<Turn> parse_transcript_line(std::string_view line, bool is_codex);
[[nodiscard]] std::optional<std::string> codex_session_cwd(std::string_view line);

}  // namespace trovik
