/*
 * Builds the menu's rows as plain data from MenuFacts: the main window's section list, each with
 * its current choice as the value, and the rows of each section. Each row carries the effect a
 * click has, a MenuAction and/or a voice operation, which menu_body merges when rows are clicked.
 * Every choice and action row built here closes the menu when clicked. Also holds the zoom labels,
 * each section's minimum window width and the sorted listing of skin files.
 */
#include "src/shade/ui/menu_rows.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/base/path_text.h"
#include "src/wsz/skin_files.h"

namespace trovik {

namespace {

// The zoom steps the size section offers, with their labels; zoom_label and size_rows both read
// this table, so a step added here appears in both.
struct ZoomChoice {
  float value;
  const char* label;
};
constexpr ZoomChoice kZoomChoices[] = {{1.0f, "1\u00d7"}, {1.5f, "1.5\u00d7"}, {2.0f, "2\u00d7"}};

// Zoom is matched within 0.01, so a stored 1.499 still matches the 1.5 step.
bool near_zoom(float zoom, float value) { return std::fabs(zoom - value) < 0.01f; }

Check check(bool on) { return on ? Check::on : Check::off; }

MenuRow note(std::string text) { return MenuRow{.kind = RowKind::note, .label = std::move(text)}; }
MenuRow separator() { return MenuRow{.kind = RowKind::separator}; }

// Choices and actions both set closes, so clicking any of them closes the menu as well as applying
// its effect.
MenuRow choice(std::string label, bool on, RowEffect effect, std::string hover = {}) {
  effect.closes = true;
  return MenuRow{.kind = RowKind::choice,
                 .label = std::move(label),
                 .check = check(on),
                 .hover = std::move(hover),
                 .effect = std::move(effect)};
}

MenuRow action(std::string label, bool enabled, RowEffect effect, std::string hover = {}) {
  effect.closes = true;
  return MenuRow{.kind = RowKind::action,
                 .label = std::move(label),
                 .enabled = enabled,
                 .hover = std::move(hover),
                 .effect = std::move(effect)};
}

// An effect that asks only for a menu action, or only for a voice operation with its model index
// (0 by default).
RowEffect asks(MenuAction action) { return RowEffect{.action = std::move(action)}; }
RowEffect voice(VoiceOp op, std::size_t model = 0) { return RowEffect{.voice = op, .model = model}; }

void skin_rows(const MenuFacts& facts, std::vector<MenuRow>& rows) {
  rows.push_back(note("built in"));
  for (const char* look : {"classic", "amber", "ice"}) {
    // A built-in look is checked only when no skin file is in use and the setting names it.
    const bool on = !facts.skin_file && facts.skin_setting == look;
    rows.push_back(choice(look, on, asks({.skin = look})));
  }
  rows.push_back(separator());
  rows.push_back(note(facts.skins.empty() ? std::string("Winamp skins: none yet")
                                          : fmt::format("Winamp skins ({})", facts.skins.size())));
  rows.push_back(MenuRow{.kind = RowKind::skins_begin});
  for (const std::filesystem::path& path : facts.skins) {
    const std::string file = skin_file_name(path);
    // A file skin is checked when its file name equals the one in use; choosing it asks for a skin
    // setting made of a prefix and the file name.
    const bool on = facts.skin_file && *facts.skin_file == file;
    rows.push_back(choice(skin_name(path), on, asks({.skin = "wsz:" + file})));
  }
  rows.push_back(MenuRow{.kind = RowKind::skins_end});
  rows.push_back(note("drop a .wsz on the bar to add one"));
}

void size_rows(const MenuFacts& facts, std::vector<MenuRow>& rows) {
  for (const ZoomChoice& zoom : kZoomChoices) {
    // At most one step is checked, since the steps lie 0.5 apart; a custom zoom leaves all
    // unchecked.
    rows.push_back(choice(zoom.label, near_zoom(facts.zoom, zoom.value), asks({.zoom = zoom.value})));
  }
}

void phone_rows(const MenuFacts& facts, std::vector<MenuRow>& rows) {
  // Clicking asks for the opposite of the phone server's current state, and the hover text changes
  // to match.
  rows.push_back(choice("on this network", facts.phone_running, asks({.phone = !facts.phone_running}),
                        facts.phone_running ? "serving the inbox to phones on your network; click to stop"
                                            : "serve the inbox to phones on your network"));
  // With a relay link running, its row is checked and clicking disconnects; otherwise clicking
  // opens the phone view with the link form.
  if (facts.link_running) {
    rows.push_back(choice("through a relay (Link)", true, asks({.disconnect_relay = true}),
                          "paired through a relay; click to disconnect"));
  } else {
    rows.push_back(choice("through a relay (Link)\u2026", false, asks({.show_phone = true, .show_link_form = true}),
                          "pair once, reach the inbox from anywhere"));
  }
  rows.push_back(separator());
  // Showing the QR and copying the link are dimmed unless at least one way of reaching the inbox
  // is running.
  const bool reachable = facts.phone_running || facts.link_running;
  rows.push_back(action("show the QR", reachable, asks({.show_phone = true})));
  rows.push_back(action("copy the link", reachable, asks({.copy_phone_link = true})));
}

void agents_rows(std::vector<MenuRow>& rows) {
  rows.push_back(action("new agent\u2026", true, asks({.show_new_agent = true}), "start an agent in a folder, in Tavro"));
  rows.push_back(note("stop and close are on each card"));
}

void voice_rows(const MenuFacts& facts, std::vector<MenuRow>& rows) {
  rows.push_back(choice("hold V to talk", facts.talk, voice(VoiceOp::flip_talk),
                        "while the bar has focus; transcribed on this machine"));
  // Only one of three states shows: a running download with its progress and cancel row, a usable
  // model named by its file, or the offered downloads.
  if (const auto& download = facts.download) {
    // The fraction is capped at 1 and is 0 for a size of 0, which avoids dividing by zero; e.g.
    // 150,000,000 of 300,000,000 bytes with mb 300 gives 0.5, labelled "150 / 300 MB".
    const double fraction =
        download->size == 0 ? 0.0 : std::min(1.0, static_cast<double>(download->written) / download->size);
    rows.push_back(MenuRow{.kind = RowKind::progress,
                           .label = fmt::format("{} {} / {} MB", download->name, download->written / 1'000'000,
                                                download->mb),
                           .progress = static_cast<float>(fraction)});
    rows.push_back(action("cancel the download", true, voice(VoiceOp::cancel_download)));
  } else if (facts.model_present) {
    MenuRow model = note("model: " + path_text(facts.model.filename()));
    // The note shows only the file name; the full path is its hover text.
    model.hover = path_text(facts.model);
    rows.push_back(std::move(model));
  } else {
    rows.push_back(note("no speech model yet; one download, then offline:"));
    for (std::size_t i = 0; i < facts.models.size(); ++i) {
      const OfferedModel& model = facts.models[i];
      // Each download row carries its position in facts.models as the model number, and its hover
      // shows the source URL and the expected checksum on two lines.
      rows.push_back(action(fmt::format("download {} ({} MB)", model.name, model.mb), true,
                            voice(VoiceOp::start_download, i), fmt::format("{}\nsha256 {}", model.url, model.sha256)));
    }
  }
  // The field row is added in every voice state; draw_rows draws it only when given a string to
  // edit.
  rows.push_back(MenuRow{.kind = RowKind::model_field, .label = "model file"});
  rows.push_back(choice("read new questions aloud", facts.aloud, voice(VoiceOp::flip_aloud),
                        "through the system's own voice (say, spd-say, espeak-ng, Windows speech); nothing leaves "
                        "this machine"));
}

}  // namespace

// The label of the step near the zoom, or nothing for a custom value.
std::optional<std::string> zoom_label(float zoom) {
  for (const ZoomChoice& choice : kZoomChoices)
    if (near_zoom(zoom, choice.value)) return choice.label;
  return std::nullopt;
}

std::string choice_label(const MenuFacts& facts, MenuSection section) {
  switch (section) {
    case MenuSection::skin:
      // A skin file in use shows its display name; otherwise the built-in setting's name shows.
      return facts.skin_file ? skin_name(std::filesystem::path(*facts.skin_file)) : facts.skin_setting;
    case MenuSection::size: return zoom_label(facts.zoom).value_or("custom");
    case MenuSection::phone:
      if (facts.phone_running && facts.link_running) return "network + relay";
      if (facts.phone_running) return "network";
      if (facts.link_running) return "relay";
      return "off";
    case MenuSection::agents: return std::to_string(facts.agents);
    case MenuSection::voice:
      if (facts.talk && facts.aloud) return "V \u00b7 aloud";
      if (facts.talk) return "hold V";
      if (facts.aloud) return "aloud";
      return "off";
  }
  return {};
}

std::vector<MenuRow> main_rows(const MenuFacts& facts, std::optional<MenuSection> open) {
  std::vector<MenuRow> rows;
  // One row per section in kMenuSections order, the open one selected; then a separator, the
  // debug-report row only while dev logging is active, and quit.
  for (MenuSection section : kMenuSections) {
    rows.push_back(MenuRow{.kind = RowKind::section,
                           .label = std::string(section_name(section)),
                           .value = choice_label(facts, section),
                           .arrow = true,
                           .selected = open == section,
                           .section = section});
  }
  rows.push_back(separator());
  if (facts.dev) rows.push_back(action("copy debug report", true, asks({.copy_debug_report = true})));
  rows.push_back(action("quit", true, asks({.quit = true})));
  return rows;
}

std::vector<MenuRow> section_rows(const MenuFacts& facts, MenuSection section) {
  std::vector<MenuRow> rows;
  switch (section) {
    case MenuSection::skin: skin_rows(facts, rows); break;
    case MenuSection::size: size_rows(facts, rows); break;
    case MenuSection::phone: phone_rows(facts, rows); break;
    case MenuSection::agents: agents_rows(rows); break;
    case MenuSection::voice: voice_rows(facts, rows); break;
  }
  return rows;
}

// Minimum widths in points for each section's window; size alone has none.
float section_min_width(MenuSection section) {
  switch (section) {
    case MenuSection::skin: return 170;
    case MenuSection::size: return 0;
    case MenuSection::phone: return 190;
    case MenuSection::agents: return 170;
    case MenuSection::voice: return 200;
  }
  return 0;
}

// An optional field is taken only when the row sets it, replacing an earlier one, and flags
// combine with OR, so several clicks in one frame add up; e.g. a zoom click and a quit click give
// both.
void merge_action(MenuAction& into, const MenuAction& row) {
  if (row.skin) into.skin = row.skin;
  if (row.zoom) into.zoom = row.zoom;
  if (row.phone) into.phone = row.phone;
  into.show_phone = into.show_phone || row.show_phone;
  into.copy_phone_link = into.copy_phone_link || row.copy_phone_link;
  into.disconnect_relay = into.disconnect_relay || row.disconnect_relay;
  into.show_link_form = into.show_link_form || row.show_link_form;
  into.show_new_agent = into.show_new_agent || row.show_new_agent;
  into.copy_debug_report = into.copy_debug_report || row.copy_debug_report;
  into.quit = into.quit || row.quit;
}

std::vector<std::filesystem::path> sorted_skins(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> skins = list_skins(folder);
  // Sorting by path keeps the list and its order the same between frames, whatever order the
  // folder listing returns.
  std::ranges::sort(skins);
  return skins;
}

}  // namespace trovik
