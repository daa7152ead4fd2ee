// The menu's rows without a window: the values on the main window's rows,
// and every section's rows, marks, enabled states, hover texts and what a
// click asks for, in the states that change them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "src/shade/ui/menu_rows.h"

namespace trovik {
namespace {

// Builds the action's tokens in one fixed order, not the order they were asked in, so tests can
// compare whole strings. Zoom keeps three characters of std::to_string: 1.5f gives "1.500000", cut
// to "1.5". An optional phone holding false still prints, as "phone=off".
std::string describe(const MenuAction& a) {
  std::string out;
  const auto add = [&](const std::string& part) { out += (out.empty() ? "" : " ") + part; };
  if (a.skin) add("skin=" + *a.skin);
  if (a.zoom) add("zoom=" + std::to_string(*a.zoom).substr(0, 3));
  if (a.show_phone) add("show_phone");
  if (a.copy_phone_link) add("copy_phone_link");
  if (a.disconnect_relay) add("disconnect_relay");
  if (a.show_link_form) add("show_link_form");
  if (a.show_new_agent) add("show_new_agent");
  if (a.copy_debug_report) add("copy_debug_report");
  if (a.quit) add("quit");
  if (a.phone) add(*a.phone ? "phone=on" : "phone=off");
  return out;
}

// An empty name for none lets the caller skip the voice part; the "?" after the switch is reached
// only by a value outside the listed enumerators.
const char* voice_name(VoiceOp op) {
  switch (op) {
    case VoiceOp::none: return "";
    case VoiceOp::flip_talk: return "flip_talk";
    case VoiceOp::flip_aloud: return "flip_aloud";
    case VoiceOp::start_download: return "start_download";
    case VoiceOp::cancel_download: return "cancel_download";
  }
  return "?";
}

// "kind[mark] label (dim) -> asks, close": one line per row.
std::string describe(const MenuRow& row) {
  // Indexed by the RowKind value cast to int, so the names must stay in the enum's declaration
  // order, and a kind added to RowKind needs its name added here too.
  static const char* kinds[] = {"section", "choice", "action", "note", "separator", "skins{", "}skins", "progress",
                                "field"};
  std::string out = kinds[static_cast<int>(row.kind)];
  if (row.check == Check::on) out += "[x]";
  if (row.check == Check::off) out += "[ ]";
  if (!row.label.empty()) out += " " + row.label;
  if (!row.value.empty()) out += " = " + row.value;
  if (row.selected) out += " (open)";
  if (!row.enabled) out += " (dim)";
  // The effect reads: action tokens, then the voice op with the model index after "#" for a
  // download, then ", close"; for example "start_download#1, close".
  std::string effect = describe(row.effect.action);
  if (row.effect.voice != VoiceOp::none) {
    effect += (effect.empty() ? "" : " ") + std::string(voice_name(row.effect.voice));
    if (row.effect.voice == VoiceOp::start_download) effect += "#" + std::to_string(row.effect.model);
  }
  if (row.effect.closes) effect += (effect.empty() ? "" : ", ") + std::string("close");
  if (!effect.empty()) out += " -> " + effect;
  return out;
}

// One described line per row, in row order, so a whole section compares as one vector.
std::vector<std::string> describe(const std::vector<MenuRow>& rows) {
  std::vector<std::string> out;
  for (const MenuRow& row : rows) out.push_back(describe(row));
  return out;
}

// Returns the first row with that label. On a miss it records a non-fatal failure and hands back a
// static default row, so the caller's field checks still run.
const MenuRow& find_row(const std::vector<MenuRow>& rows, const std::string& label) {
  for (const MenuRow& row : rows)
    if (row.label == label) return row;
  ADD_FAILURE() << "no row " << label;
  static const MenuRow none;
  return none;
}

struct LabelCase {
  const char* name;
  MenuFacts facts;
  MenuSection section;
  const char* want;
};

// Zooms near a preset show the preset: 1.004 reads "1×" and 1.995 reads "2×". Values between
// presets, and 0.75, read "custom". A skin file shows its name without its last extension
// ("Nite.Amp.wsz" gives "Nite.Amp"), and a name with no dot shows whole.
TEST(MenuRows, ChoiceLabelsShowTheCurrentValue) {
  const LabelCase cases[] = {
      {"zoom a hair off 1", {.zoom = 1.004f}, MenuSection::size, "1\u00d7"},
      {"zoom 1.5", {.zoom = 1.5f}, MenuSection::size, "1.5\u00d7"},
      {"zoom 2", {.zoom = 1.995f}, MenuSection::size, "2\u00d7"},
      {"zoom from the keys", {.zoom = 1.25f}, MenuSection::size, "custom"},
      {"smallest zoom", {.zoom = 0.75f}, MenuSection::size, "custom"},
      {"a worn skin's stem", {.skin_file = "Nite.Amp.wsz", .skin_setting = "wsz:Nite.Amp.wsz"}, MenuSection::skin,
       "Nite.Amp"},
      {"a skin file without a dot", {.skin_file = "plain", .skin_setting = "wsz:plain"}, MenuSection::skin, "plain"},
      {"a built-in look", {.skin_setting = "amber"}, MenuSection::skin, "amber"},
      {"phone off", {}, MenuSection::phone, "off"},
      {"phone server", {.phone_running = true}, MenuSection::phone, "network"},
      {"relay only", {.link_running = true}, MenuSection::phone, "relay"},
      {"both", {.phone_running = true, .link_running = true}, MenuSection::phone, "network + relay"},
      {"no agents", {}, MenuSection::agents, "0"},
      {"twelve agents", {.agents = 12}, MenuSection::agents, "12"},
      {"voice off", {}, MenuSection::voice, "off"},
      {"talk", {.talk = true}, MenuSection::voice, "hold V"},
      {"aloud", {.aloud = true}, MenuSection::voice, "aloud"},
      {"talk and aloud", {.talk = true, .aloud = true}, MenuSection::voice, "V \u00b7 aloud"},
  };
  for (const LabelCase& c : cases) EXPECT_EQ(choice_label(c.facts, c.section), c.want) << c.name;
}

TEST(MenuRows, MainWindowListsTheSectionsThenQuit) {
  // With size passed as the open section, only the size row carries "(open)".
  const MenuFacts facts{.skin_setting = "classic", .zoom = 1, .agents = 3, .talk = true};
  EXPECT_EQ(describe(main_rows(facts, MenuSection::size)),
            (std::vector<std::string>{"section skin = classic", "section size = 1\u00d7 (open)",
                                      "section phone = off", "section agents = 3", "section voice = hold V",
                                      "separator", "action quit -> quit, close"}));
  // Dev mode adds the debug report row between the separator and quit, giving 8 rows: five
  // sections, separator, debug report, quit.
  MenuFacts dev = facts;
  dev.dev = true;
  const std::vector<std::string> rows = describe(main_rows(dev, std::nullopt));
  ASSERT_EQ(rows.size(), 8U);
  EXPECT_EQ(rows[1], "section size = 1\u00d7");
  EXPECT_EQ(rows[6], "action copy debug report -> copy_debug_report, close");
  EXPECT_EQ(rows[7], "action quit -> quit, close");
}

TEST(MenuRows, SkinSectionMarksTheLookInUseOrTheWornSkin) {
  // Winamp skins are labelled by stem, and their setting is "wsz:" plus the file name with its
  // extension case kept (".WSZ").
  MenuFacts facts{.skin_setting = "ice", .skins = {"/s/Base.wsz", "/s/Nite.Amp.WSZ"}};
  EXPECT_EQ(describe(section_rows(facts, MenuSection::skin)),
            (std::vector<std::string>{"note built in", "choice[ ] classic -> skin=classic, close",
                                      "choice[ ] amber -> skin=amber, close", "choice[x] ice -> skin=ice, close",
                                      "separator", "note Winamp skins (2)", "skins{",
                                      "choice[ ] Base -> skin=wsz:Base.wsz, close",
                                      "choice[ ] Nite.Amp -> skin=wsz:Nite.Amp.WSZ, close", "}skins",
                                      "note drop a .wsz on the bar to add one"}));
  // A worn skin: no look carries the mark, even one equal to the setting text.
  facts.skin_file = "Nite.Amp.WSZ";
  // The worn file wins over a setting that names a built-in look: classic is unmarked even though
  // the setting says "classic".
  facts.skin_setting = "classic";
  const std::vector<MenuRow> rows = section_rows(facts, MenuSection::skin);
  EXPECT_EQ(find_row(rows, "classic").check, Check::off);
  EXPECT_EQ(find_row(rows, "Base").check, Check::off);
  EXPECT_EQ(find_row(rows, "Nite.Amp").check, Check::on);
  // A look name with a capital letter is no look.
  facts = MenuFacts{.skin_setting = "Ice"};
  EXPECT_EQ(find_row(section_rows(facts, MenuSection::skin), "ice").check, Check::off);
  EXPECT_EQ(find_row(section_rows(facts, MenuSection::skin), "Winamp skins: none yet").kind, RowKind::note);
}

TEST(MenuRows, SkinsFolderIsListedInByteOrder) {
  // The process id in the folder name keeps test runs going at once from sharing a folder.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("trovik-menu-skins-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  // notes.txt is left out, while C.WSZ is kept, so the extension matches in either case. Byte
  // order puts "C.WSZ" first, since 'C' sorts before 'a'.
  for (const char* name : {"b.wsz", "C.WSZ", "a.wsz", "notes.txt"}) std::ofstream(folder / name) << "x";
  const std::vector<std::filesystem::path> skins = sorted_skins(folder);
  std::vector<std::string> names;
  for (const auto& path : skins) names.push_back(path.filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"C.WSZ", "a.wsz", "b.wsz"}));
  const MenuFacts facts{.skins = skins};
  EXPECT_EQ(find_row(section_rows(facts, MenuSection::skin), "Winamp skins (3)").kind, RowKind::note);
  // The folder is removed so that the next call can check that a missing folder lists nothing.
  std::filesystem::remove_all(folder);
  EXPECT_TRUE(sorted_skins(folder).empty()) << "a missing folder lists nothing";
}

TEST(MenuRows, SizeSectionMarksTheZoomWithinAHundredth) {
  const std::vector<std::string> want_at_one{"choice[x] 1\u00d7 -> zoom=1.0, close",
                                             "choice[ ] 1.5\u00d7 -> zoom=1.5, close",
                                             "choice[ ] 2\u00d7 -> zoom=2.0, close"};
  // 0.995 lies within a hundredth of 1, so the 1× row is marked.
  EXPECT_EQ(describe(section_rows({.zoom = 0.995f}, MenuSection::size)), want_at_one);
  // 1.25 is no preset, so no row carries the mark.
  for (const MenuRow& row : section_rows({.zoom = 1.25f}, MenuSection::size)) EXPECT_EQ(row.check, Check::off);
  EXPECT_EQ(section_rows({.zoom = 2.0f}, MenuSection::size)[2].check, Check::on);
}

struct PhoneCase {
  const char* name;
  MenuFacts facts;
  std::vector<std::string> want;
};

TEST(MenuRows, PhoneSectionFollowsTheServerAndTheRelay) {
  // The relay choice opens the link form while no link runs, and disconnects once one does. The QR
  // and copy rows are dim while neither runs, yet they still carry their effects.
  const PhoneCase cases[] = {
      {"neither runs",
       {},
       {"choice[ ] on this network -> phone=on, close",
        "choice[ ] through a relay (Link)\u2026 -> show_phone show_link_form, close", "separator",
        "action show the QR (dim) -> show_phone, close", "action copy the link (dim) -> copy_phone_link, close"}},
      {"the phone server runs",
       {.phone_running = true},
       {"choice[x] on this network -> phone=off, close",
        "choice[ ] through a relay (Link)\u2026 -> show_phone show_link_form, close", "separator",
        "action show the QR -> show_phone, close", "action copy the link -> copy_phone_link, close"}},
      {"the relay link runs",
       {.link_running = true},
       {"choice[ ] on this network -> phone=on, close",
        "choice[x] through a relay (Link) -> disconnect_relay, close", "separator",
        "action show the QR -> show_phone, close", "action copy the link -> copy_phone_link, close"}},
  };
  for (const PhoneCase& c : cases) EXPECT_EQ(describe(section_rows(c.facts, MenuSection::phone)), c.want) << c.name;

  // The hover texts of the first two rows change with the state they describe.
  EXPECT_EQ(section_rows({}, MenuSection::phone)[0].hover, "serve the inbox to phones on your network");
  EXPECT_EQ(section_rows({.phone_running = true}, MenuSection::phone)[0].hover,
            "serving the inbox to phones on your network; click to stop");
  EXPECT_EQ(section_rows({}, MenuSection::phone)[1].hover, "pair once, reach the inbox from anywhere");
  EXPECT_EQ(section_rows({.link_running = true}, MenuSection::phone)[1].hover,
            "paired through a relay; click to disconnect");
}

TEST(MenuRows, AgentsSectionOffersTheNewAgentForm) {
  const std::vector<MenuRow> rows = section_rows({}, MenuSection::agents);
  EXPECT_EQ(describe(rows), (std::vector<std::string>{"action new agent\u2026 -> show_new_agent, close",
                                                      "note stop and close are on each card"}));
  EXPECT_EQ(rows[0].hover, "start an agent in a folder, in Tavro");
}

// Two offered models; a download row's "#" index is its position in this list.
const std::vector<OfferedModel> kOffered{
    {"ggml-tiny.en.bin", 78, "https://models.example/ggml-tiny.en.bin", "aa"},
    {"ggml-base.en.bin", 148, "https://models.example/ggml-base.en.bin", "bb"}};

TEST(MenuRows, VoiceSectionWithoutAModelOffersTheDownloads) {
  // With no model present, the section lists, in order: talk, a note, one download row per offered
  // model, the model field, then aloud.
  const std::vector<MenuRow> rows = section_rows({.talk = true, .models = kOffered}, MenuSection::voice);
  EXPECT_EQ(describe(rows),
            (std::vector<std::string>{"choice[x] hold V to talk -> flip_talk, close",
                                      "note no speech model yet; one download, then offline:",
                                      "action download ggml-tiny.en.bin (78 MB) -> start_download#0, close",
                                      "action download ggml-base.en.bin (148 MB) -> start_download#1, close",
                                      "field model file", "choice[ ] read new questions aloud -> flip_aloud, close"}));
  // A download row's hover text is the model's URL, a line break, then "sha256 " and its hash.
  EXPECT_EQ(rows[3].hover, "https://models.example/ggml-base.en.bin\nsha256 bb");
  EXPECT_EQ(rows[0].hover, "while the bar has focus; transcribed on this machine");
  EXPECT_EQ(rows[5].hover,
            "through the system's own voice (say, spd-say, espeak-ng, Windows speech); nothing leaves this machine");
}

TEST(MenuRows, VoiceSectionShowsARunningDownload) {
  // The download's third field is the announced byte total, used for the progress fraction; the
  // last is the size in MB shown in the label.
  const MenuFacts facts{.aloud = true,
                        .download = ModelProgress{"ggml-base.en.bin", 74'000'000, 147'964'211, 148},
                        .models = kOffered};
  const std::vector<MenuRow> rows = section_rows(facts, MenuSection::voice);
  // A running download replaces the note and the download rows with a progress row and a cancel
  // action. Written bytes show in whole MB: 74,000,000 reads "74".
  EXPECT_EQ(describe(rows), (std::vector<std::string>{"choice[ ] hold V to talk -> flip_talk, close",
                                                      "progress ggml-base.en.bin 74 / 148 MB",
                                                      "action cancel the download -> cancel_download, close",
                                                      "field model file",
                                                      "choice[x] read new questions aloud -> flip_aloud, close"}));
  // 74,000,000 / 147,964,211 is about 0.5001, so the bar sits just past half.
  EXPECT_GT(rows[1].progress, 0.5f);
  EXPECT_LT(rows[1].progress, 0.51f);
  MenuFacts done = facts;
  done.download->written = 200'000'000;  // more than announced: the bar stays full
  EXPECT_EQ(section_rows(done, MenuSection::voice)[1].progress, 1.0f);
}

TEST(MenuRows, VoiceSectionNamesAPresentModel) {
  // A present model suppresses the download rows, leaving four: talk, note, field, aloud.
  const MenuFacts facts{.model = "/data/models/ggml-base.en.bin", .model_present = true, .models = kOffered};
  const std::vector<MenuRow> rows = section_rows(facts, MenuSection::voice);
  EXPECT_EQ(describe(rows)[1], "note model: ggml-base.en.bin");
  EXPECT_EQ(rows[1].hover, "/data/models/ggml-base.en.bin");
  EXPECT_EQ(rows.size(), 4U) << "no download rows while a model is there";
}

TEST(MenuRows, MergingKeepsEveryAskOfTheFrame) {
  // Each merge adds what the later action asks without clearing earlier asks; an empty action
  // changes nothing, and phone=false is kept as asked.
  MenuAction frame;
  merge_action(frame, {.skin = "ice"});
  merge_action(frame, {.quit = true});
  merge_action(frame, {.phone = false});
  merge_action(frame, {});
  EXPECT_EQ(describe(frame), "skin=ice quit phone=off");
}

}  // namespace
}  // namespace trovik
