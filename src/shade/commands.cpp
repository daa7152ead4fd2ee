/*
 * Carries out the agent commands other than answering. Each one sends a request through the feed
 * when it is live, or falls back to the demo herd or a refusal, and ends with a note on the bar.
 * The result of each send is dropped. Starting checks the kind against what is installed, checks
 * the folder by where the request came from, and picks a name not used by the herd or by recent
 * starts. Recent starts, the bar's own folders and the phone spacing live in `app.starts`.
 */
#include "src/shade/commands.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "core/base/text.h"
#include "core/herd/demo.h"
#include "core/herd/herd_ops.h"
#include "core/herd/screen.h"
#include "src/base/dev_log.h"
#include "src/platform/env.h"
#include "src/remote/agent_kinds.h"

namespace trovik {

namespace {

// Both separators count on every platform.
bool is_separator(char c) { return c == '/' || c == '\\'; }

std::string_view without_trailing_separators(std::string_view s) {
  while (!s.empty() && is_separator(s.back())) s.remove_suffix(1);
  return s;
}

// Recent starts count too, so a name stays reserved before its agent shows up in the herd.
bool name_taken(const ShadeApp& app, std::string_view name) {
  for (const Agent& agent : app.herd.agents) {
    if (agent.name && *agent.name == name) return true;
  }
  for (const auto& [started, at] : app.starts.recent) {
    if (started == name) return true;
  }
  return false;
}

// If "x" and "x-2" are taken, the name is "x-3"; the herd and the recent starts are finite, so the
// loop ends.
std::string new_agent_name(const ShadeApp& app, std::string_view kind) {
  if (!name_taken(app, kind)) return std::string(kind);
  for (std::uint64_t n = 2;; ++n) {
    std::string name = fmt::format("{}-{}", kind, n);
    if (!name_taken(app, name)) return name;
  }
}

// Folders must match exactly, with no normalising; an agent in the herd with a workspace wins over
// the feed's folder map.
std::optional<std::string> workspace_for(const ShadeApp& app, std::string_view folder) {
  for (const Agent& agent : app.herd.agents) {
    if (agent.cwd && *agent.cwd == folder && !agent.workspace_id.empty()) return agent.workspace_id;
  }
  if (const LiveFeed* live = app.feed.live()) {
    for (const auto& [known, workspace] : live->workspace_folders) {
      if (known == folder) return workspace;
    }
  }
  return std::nullopt;
}

bool is_directory_here(const std::string& folder) {
  const std::filesystem::path path(folder);
  std::error_code ec;
  // Relative paths are rejected, and a filesystem error counts as not a directory.
  return path.is_absolute() && std::filesystem::is_directory(path, ec);
}

Json json_list(const std::vector<std::string>& texts) {
  Json list = Json::array();
  for (const std::string& t : texts) list.push_back(t);
  return list;
}

}  // namespace

void stop_agent(ShadeApp& app, std::string_view pane, double now) {
  const std::string label = pane_label(app.herd, pane);
  // Without a live feed (demo or setting up) no request goes out.
  if (!app.feed.live()) {
    note(app, fmt::format("{} \u2190 esc (demo herd: nothing to stop)", label), now);
    return;
  }
  (void)app.feed.send(TavroRequest::Interrupt{std::string(pane)});
  note(app, fmt::format("{} \u2190 esc (stop)", label), now);
}

void close_pane(ShadeApp& app, std::string_view pane_in, double now) {
  // A copy first: the caller may pass the agent's own pane id, which goes
  // with the agent.
  const std::string pane(pane_in);
  const std::string label = pane_label(app.herd, pane);
  (void)app.feed.send(TavroRequest::ClosePane{pane});
  // The pending answer is dropped first, so it cannot fall due for a pane that has left.
  app.answers.forget(pane);
  remove_agent(app.herd, pane);
  // Any armed close is disarmed, whichever pane it was armed for.
  app.starts.close_armed.reset();
  note(app, fmt::format("closed {} ({})", label, pane), now);
}

void send_prompt(ShadeApp& app, std::string_view pane, std::string_view prompt, double now) {
  const std::string cleaned(trim(clean_display_text(prompt)));
  dev_log("prompt", Json{{"pane", std::string(pane)},
                         {"text", text_summary(cleaned)},
                         {"known", find_agent(app.herd, pane) != nullptr}});
  // A blank prompt is still logged, but nothing is sent or noted.
  if (cleaned.empty()) return;
  if (DemoScript* demo = app.feed.demo()) {
    // The demo herd gets its scripted response; the prompt text is not passed on.
    demo_respond(*demo, app.herd, pane, now);
  } else {
    (void)app.feed.send(TavroRequest::Prompt{std::string(pane), cleaned});
  }
  mark_agent_seen(app.herd, pane);
  // The note shows only the first 40 characters of the cleaned prompt.
  note(app, fmt::format("{} \u2190 {}", pane_label(app.herd, pane), first_chars(cleaned, kPromptNoteChars)), now);
}

std::vector<std::string> startable_kinds(const ShadeApp& app) {
  std::vector<std::string> kinds;
  const LiveFeed* live = app.feed.live();
  for (std::string_view kind : kAgentKinds) {
    // Without a live feed every kind counts. With one, a kind counts if the feed lists it or if an
    // agent of that kind is in the herd.
    bool installed = live == nullptr;
    if (!installed && live->integrations) {
      installed = std::ranges::find(*live->integrations, kind) != live->integrations->end();
    }
    if (!installed) {
      installed = std::ranges::any_of(app.herd.agents, [&](const Agent& a) { return a.agent && *a.agent == kind; });
    }
    if (installed) kinds.emplace_back(kind);
  }
  return kinds;
}

std::vector<std::string> known_folders(const ShadeApp& app) {
  // The set dedups and sorts by bytes; blank folders are skipped before the cap of 40 is counted.
  std::set<std::string, std::less<>> all;
  for (const Agent& agent : app.herd.agents) {
    if (agent.cwd) all.insert(*agent.cwd);
  }
  if (const LiveFeed* live = app.feed.live()) {
    for (const auto& [folder, workspace] : live->workspace_folders) all.insert(folder);
  }
  for (const std::string& folder : app.starts.folders) all.insert(folder);

  std::vector<std::string> folders;
  for (const std::string& folder : all) {
    if (trim(folder).empty()) continue;
    folders.push_back(folder);
    if (folders.size() == kMaxKnownFolders) break;
  }
  return folders;
}

std::optional<std::string> home_folder() {
  if (auto home = platform::home_folder()) return home->string();
  return std::nullopt;
}

// With home "/home/u", "~/src/" gives "/home/u/src" and "~" gives "/home/u"; "~x" is left
// unchanged. No slash is added after a home that already ends in one.
std::string expand_home(std::string_view folder, const std::optional<std::string>& home) {
  const bool tilde = folder == "~" || folder.starts_with("~/") || folder.starts_with("~\\");
  if (!tilde || !home) return std::string(folder);
  std::string out = *home;
  const std::string_view rest = folder.size() > 2 ? folder.substr(2) : std::string_view();
  if (!rest.empty()) {
    if (!out.empty() && !is_separator(out.back())) out += '/';
    out += rest;
  }
  out.resize(without_trailing_separators(out).size());
  return out;
}

// "/a/b/" gives "b"; a path with no separator is returned whole.
std::string new_agent_folder_label(std::string_view folder) {
  folder = without_trailing_separators(folder);
  const std::size_t cut = folder.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? folder : folder.substr(cut + 1));
}

bool start_agent(ShadeApp& app, std::string_view kind, std::string_view folder, std::string_view prompt,
                 StartFrom from, double now) {
  const std::vector<std::string> kinds = startable_kinds(app);
  dev_log("start", Json{{"kind", std::string(kind)},
                        {"folder", std::string(folder)},
                        {"prompt", text_summary(prompt)},
                        {"phone", from == StartFrom::phone},
                        {"kinds", json_list(kinds)}});
  // While setting up, nothing is checked further or logged beyond the dev log.
  if (app.feed.setup()) {
    note(app, "no Tavro yet \u00b7 install or start it, then start agents", now);
    return false;
  }
  if (std::ranges::find(kinds, kind) == kinds.end()) {
    note(app, fmt::format("Tavro does not find {} on this machine", kind), now);
    return false;
  }

  std::string where;
  if (from == StartFrom::phone) {
    const std::vector<std::string> known = known_folders(app);
    // A phone's folder must be one of the known folders exactly as listed, with no home expansion.
    if (std::ranges::find(known, folder) == known.end()) {
      note(app, "a phone asked to start an agent in a folder the bar does not know: refused", now);
      return false;
    }
    // With the 5-second spacing, a start at 100 refuses the next phone request until 105. The time
    // is recorded before the demo check, so a start refused by the demo herd still uses up the
    // spacing.
    if (now - app.starts.last_phone_start < kPhoneStartSpacing) {
      note(app, "a phone asked for another start too soon: refused", now);
      return false;
    }
    app.starts.last_phone_start = now;
    where = std::string(folder);
  } else {
    where = expand_home(trim(folder), home_folder());
    // The folder must exist only when the feed is live, so demo starts skip the disk check.
    if (where.empty() || (app.feed.live() && !is_directory_here(where))) {
      note(app, fmt::format("not a folder on this machine: {}", where), now);
      return false;
    }
  }

  // Starts older than 45 seconds stop reserving their names.
  std::erase_if(app.starts.recent, [&](const auto& start) { return now - start.second >= kRecentStartMemory; });
  const std::string name = new_agent_name(app, kind);
  const std::string label = new_agent_folder_label(where);
  std::optional<std::string> text;
  // A blank prompt is sent as no text at all.
  if (std::string cleaned(trim(clean_display_text(prompt))); !cleaned.empty()) text = std::move(cleaned);

  if (!app.feed.live()) {
    note(app, fmt::format("demo herd: nothing to start ({} in {})", to_upper(name), label), now);
    return false;
  }
  (void)app.feed.send(TavroRequest::StartAgent{std::string(kind), name, where, workspace_for(app, where),
                                                    std::move(text)});
  // Only the bar's starts add folders; a phone's folder is already known.
  if (from == StartFrom::bar && std::ranges::find(app.starts.folders, where) == app.starts.folders.end()) {
    app.starts.folders.push_back(where);
  }
  note(app, fmt::format("starting {} in {}\u2026", to_upper(name), label), now);
  // Recorded so the next start picks another name.
  app.starts.recent.emplace_back(name, now);
  return true;
}

}  // namespace trovik
