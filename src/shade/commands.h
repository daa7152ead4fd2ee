#pragma once
// The commands on agents besides answering: stop, close, prompt and start,
// with the lists that go with starting (the kinds that can be started and the
// folders the bar knows). Each reports what it did as a note on the bar.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/shade/app.h"

namespace trovik {

inline constexpr double kPhoneStartSpacing = 5.0;
inline constexpr double kRecentStartMemory = 45.0;
inline constexpr std::size_t kMaxKnownFolders = 40;
inline constexpr std::size_t kPromptNoteChars = 40;

// Where a start request came from: a phone may only use known folders, and
// not too often.
enum class StartFrom : bool { bar, phone };

// Sends Esc to the agent.
void stop_agent(ShadeApp& app, std::string_view pane, double now);
// Closes the pane; the agent and its pending answer leave at once.
void close_pane(ShadeApp& app, std::string_view pane, double now);
void send_prompt(ShadeApp& app, std::string_view pane, std::string_view prompt, double now);
// True when a start request went to the multiplexer.
bool start_agent(ShadeApp& app, std::string_view kind, std::string_view folder, std::string_view prompt,
                 StartFrom from, double now);

// The kinds a new agent may be started with, in the fixed order.
[[nodiscard]] std::vector<std::string> startable_kinds(const ShadeApp& app);
// The folders of the herd, of the multiplexer's workspaces and of the bar's
// own starts: distinct, in byte order, blank ones left out, at most 40.
[[nodiscard]] std::vector<std::string> known_folders(const ShadeApp& app);

// The home folder by the one rule of src/platform/env.h: HOME, else
// USERPROFILE, an empty one counting as unset.
[[nodiscard]] std::optional<std::string> home_folder();
// "~", "~/rest" or "~\rest" with the home folder in place of "~" and no
// trailing separators; anything else unchanged.
[[nodiscard]] std::string expand_home(std::string_view folder, const std::optional<std::string>& home);
// The last name in a folder path, trailing separators ignored.
[[nodiscard]] std::string new_agent_folder_label(std::string_view folder);

}  // namespace trovik
