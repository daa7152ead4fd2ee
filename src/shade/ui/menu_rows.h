#pragma once
// What the menu windows show, as plain rows: the main window's section rows
// with their values, and each section's settings rows with their check marks,
// enabled states, hover texts and what a click asks for. Worked out afresh
// each frame from `MenuFacts`, a copy of the few things the rows read, so the
// rows are known (and tested) without a window.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "src/shade/menu_action.h"
#include "src/shade/ui/menu_state.h"

namespace trovik {

// A speech model the voice section offers for download.
struct OfferedModel {
  std::string name{};  // its file name
  std::uint64_t mb = 0;
  std::string url{};
  std::string sha256{};
};

struct ModelProgress {
  std::string name{};
  std::uint64_t written = 0;  // bytes so far
  std::uint64_t size = 0;     // bytes in the whole file
  std::uint64_t mb = 0;
};

struct MenuFacts {
  std::optional<std::string> skin_file{};  // the worn skin's file name
  std::string skin_setting{};
  float zoom = 1;
  bool phone_running = false;
  bool link_running = false;
  std::size_t agents = 0;
  bool talk = false;
  bool aloud = false;
  bool dev = false;
  std::vector<std::filesystem::path> skins{};  // the skins folder, sorted
  std::optional<ModelProgress> download{};
  std::filesystem::path model{};  // the configured speech model
  bool model_present = false;   // a file, or a folder holding streaming_config.json
  std::vector<OfferedModel> models{};
};

enum class Check : std::uint8_t { none, off, on };

enum class RowKind : std::uint8_t {
  section,      // a main-window row that opens a section window
  choice,       // a setting with its mark
  action,       // a plain row, maybe dimmed
  note,         // a weak text
  separator,
  skins_begin,  // the scroll area of the skin files
  skins_end,
  progress,     // the speech-model download
  model_field,  // the speech-model path field
};

struct RowEffect {
  MenuAction action{};  // merged into the frame's
  VoiceOp voice = VoiceOp::none;
  std::size_t model = 0;  // start_download: the index into MenuFacts::models
  bool closes = false;    // the click closes the menu
};

struct MenuRow {
  RowKind kind = RowKind::note;
  std::string label{};
  std::string value{};  // section rows
  Check check = Check::none;
  bool arrow = false;
  bool selected = false;
  bool enabled = true;
  std::string hover{};
  float progress = 0;  // progress rows, 0..1
  std::optional<MenuSection> section{};  // section rows
  RowEffect effect{};
};

// The value shown on a section's row in the main window.
[[nodiscard]] std::string choice_label(const MenuFacts& facts, MenuSection section);
// The zoom values of the size rows and their labels.
[[nodiscard]] std::optional<std::string> zoom_label(float zoom);

// The main window: one row per section, a separator, "copy debug report" in
// dev mode, "quit".
[[nodiscard]] std::vector<MenuRow> main_rows(const MenuFacts& facts, std::optional<MenuSection> open);
// A section window's rows, top to bottom.
[[nodiscard]] std::vector<MenuRow> section_rows(const MenuFacts& facts, MenuSection section);
// The narrowest a section's rows are laid out; 0 for none.
[[nodiscard]] float section_min_width(MenuSection section);

// A row's asks added to the frame's: texts and numbers replace, flags add up.
void merge_action(MenuAction& into, const MenuAction& row);

// The skin files of the folder in path order; a missing or unreadable folder
// lists none.
[[nodiscard]] std::vector<std::filesystem::path> sorted_skins(const std::filesystem::path& folder);

}  // namespace trovik
