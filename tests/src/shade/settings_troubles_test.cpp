// What start-up does with a settings file that gives no settings, and how
// failed saves are told: on real temporary folders.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "src/shade/configuration.h"
#include "src/shade/settings.h"
#include "src/shade/settings_file.h"
#include "tests/src/shade/settings_env.h"

namespace trovik {
namespace {

namespace fs = std::filesystem;

// Fixture that lets one test body run against either settings file: load() picks the loader by
// file name and keeps only what was told and whether saves may go ahead, and kept_note() builds
// the exact note expected when a file is moved aside.
class SettingsTroublesTest : public testing::SettingsEnv {
 protected:
  // The loaded settings of one file, by name.
  struct Loaded {
    // Absent when loading had nothing to tell, as for a missing file, a readable one, or a second
    // load after the broken file was moved away.
    std::optional<std::string> note;
    // Whether later saves may write the file: allowed once a broken file is out of the way, held
    // when it could not be moved.
    Saves saves;
  };
  // Only "shade.json" selects the shade loader; every other name reads the voice settings. The
  // loaded settings themselves are dropped, since these tests look only at the note and the save
  // rule.
  static Loaded load(const std::string& name) {
    if (name == "shade.json") {
      auto loaded = load_shade_settings();
      return {loaded.note, loaded.saves};
    }
    auto loaded = load_voice_settings();
    return {loaded.note, loaded.saves};
  }
  // An absent note counts as not containing the part, so callers need no separate check for a
  // missing note.
  static bool has(const std::optional<std::string>& note, const std::string& part) {
    return note && note->find(part) != std::string::npos;
  }
  // The note names the kept copy first, so that it shows before the text scrolls.
  std::string kept_note(const std::string& kept, const std::string& problem) const {
    // For example "unreadable settings kept as shade.json.unreadable (not JSON) in " followed by
    // the configuration folder's path.
    return "unreadable settings kept as " + kept + " (" + problem + ") in " + config().string();
  }
};

// For each file and each kind of unreadable content: the load moves the file to
// "<name>.unreadable" byte for byte, tells so once, and still allows saves.
TEST_F(SettingsTroublesTest, AnUnreadableFileIsMovedAsideAndToldOnce) {
  struct Case {
    std::string text;
    std::string problem;
  };
  // Cut-short JSON, an empty file, JSON that is not an object, a string holding a byte that is not
  // valid UTF-8, and a file past the size cap.
  const Case cases[] = {
      // Cut short by a full disk: zoom and token were in it.
      {R"({"zoom":1.5,"token":"0123456789abcdef","link_pa)", "not JSON"},
      {"", "not JSON"},
      {"[]", "not a JSON object"},
      {"null", "not a JSON object"},
      {"{\"skin\":\"ice\xff\"}", "not UTF-8 text"},
      {"{\"pad\":\"" + std::string(kMaxSettingsBytes, 'p') + "\"}", "larger than 1048576 bytes"},
  };
  // Taking each name as a std::string lets name + ".unreadable" build a string rather than add to
  // a pointer.
  for (const std::string name : {"shade.json", "voice.json"}) {
    for (const Case& c : cases) {
      // Only the first 30 characters go into the trace, so the oversized case does not flood a
      // failure message.
      SCOPED_TRACE(name + ": " + c.text.substr(0, 30));
      // Each case starts with no folder, so an earlier kept copy cannot push this one on to
      // ".unreadable.1".
      fs::remove_all(config());
      write_config_file(name, c.text);
      const Loaded loaded = load(name);
      EXPECT_EQ(loaded.note, kept_note(name + ".unreadable", c.problem));
      EXPECT_EQ(loaded.saves, Saves::allowed);
      // With the original name gone, the next load finds a missing file, which is why it has
      // nothing more to tell.
      EXPECT_FALSE(fs::exists(config() / name));
      EXPECT_EQ(read_all(config() / (name + ".unreadable")), c.text);
      EXPECT_FALSE(load(name).note) << "told once";
    }
  }
}

// Successive broken files get ".unreadable", ".unreadable.1", ".unreadable.2" in turn, and no
// later one overwrites an earlier kept copy.
TEST_F(SettingsTroublesTest, EachBrokenFileIsKeptUnderANameOfItsOwn) {
  const std::string key = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8";
  for (const std::string name : {"shade.json", "voice.json"}) {
    SCOPED_TRACE(name);
    fs::remove_all(config());
    // The first holds a pairing key; the later ones must not replace it.
    const std::string first = R"({"link_pair":{"key":")" + key + R"(","pair":"p1"},"token":"0123456789abcdef","zo)";
    // "[2]" parses but is not an object, hence the different problem expected when i is 1; the
    // other two do not parse at all.
    const std::string texts[] = {first, "[2]", "{3"};
    const std::string kept[] = {name + ".unreadable", name + ".unreadable.1", name + ".unreadable.2"};
    // Each load moved the previous file away, so every write lands on a free name and the folder
    // ends up holding kept copies only.
    for (std::size_t i = 0; i < std::size(texts); ++i) {
      write_config_file(name, texts[i]);
      const Loaded loaded = load(name);
      EXPECT_EQ(loaded.note, kept_note(kept[i], i == 1 ? "not a JSON object" : "not JSON"));
      EXPECT_EQ(loaded.saves, Saves::allowed);
    }
    for (std::size_t i = 0; i < std::size(texts); ++i) EXPECT_EQ(read_all(config() / kept[i]), texts[i]) << kept[i];
    // No settings file remains beside the three kept copies.
    EXPECT_EQ(names_in(config()), (std::vector<std::string>{kept[0], kept[1], kept[2]}));

    // A name freed by the person is taken again; the others stay as they are.
    fs::remove(config() / kept[0]);
    // With ".unreadable" freed, the fourth broken file takes it rather than ".unreadable.3": the
    // search for a name starts from the lowest.
    write_config_file(name, "{4");
    EXPECT_EQ(load(name).note, kept_note(kept[0], "not JSON"));
    EXPECT_EQ(read_all(config() / kept[0]), "{4");
    // The copy with the highest number still holds its own text; reusing a name moves nothing
    // else.
    EXPECT_EQ(read_all(config() / kept[2]), "{3");
  }
}

// Something other than a regular file at the settings path is neither read nor deleted but moved
// aside whole, link and all, with the same note and save rule as for a broken file.
TEST_F(SettingsTroublesTest, SomethingElseInTheFilesPlaceIsMovedAsideAndToldOnce) {
  struct Case {
    const char* what;
    // make builds the obstacle at the settings path; kept_whole checks that what was moved still
    // has its contents or its kind.
    std::function<void(const fs::path& path)> make;
    std::string problem;
    std::function<bool(const fs::path& kept)> kept_whole;
  };
  const Case cases[] = {
      {"a folder with a file inside",
       [](const fs::path& path) {
         fs::create_directories(path / "inside");
         // A file inside shows that the folder was moved with its contents rather than replaced by
         // an empty one.
         std::ofstream(path / "inside" / "notes.txt") << "mine";
       },
       "a folder",
       [](const fs::path& kept) { return read_all(kept / "inside" / "notes.txt") == "mine"; }},
      {"a FIFO that nobody writes", [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
       "not a regular file", [](const fs::path& kept) { return fs::is_fifo(fs::symlink_status(kept)); }},
      {"a link to a folder",
       [this](const fs::path& path) {
         // The target lives outside the configuration folder, so it is left in place when the link
         // is moved.
         fs::create_directories(root_ / "elsewhere" / "inside");
         // Followed, the link is a folder, which is why this case expects the "a folder" problem.
         fs::create_directory_symlink(root_ / "elsewhere", path);
       },
       "a folder",
       [this](const fs::path& kept) {
         // symlink_status does not follow the link, so this proves the link itself was moved and
         // its target left whole.
         return fs::is_symlink(fs::symlink_status(kept)) && fs::exists(root_ / "elsewhere" / "inside");
       }},
  };
  for (const std::string name : {"shade.json", "voice.json"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(name + ": " + c.what);
      // The whole root is cleared, not just the configuration folder, so the link case's outside
      // folder does not carry into the next case.
      fs::remove_all(root_);
      fs::create_directories(config());
      c.make(config() / name);
      const Loaded loaded = load(name);
      EXPECT_EQ(loaded.note, kept_note(name + ".unreadable", c.problem));
      EXPECT_EQ(loaded.saves, Saves::allowed);
      // symlink_status also catches a dangling link left at the old name; nothing at all may
      // remain there.
      EXPECT_FALSE(fs::exists(fs::symlink_status(config() / name)));
      EXPECT_TRUE(c.kept_whole(config() / (name + ".unreadable")));
      EXPECT_FALSE(load(name).note) << "told once";
    }
  }
}

// Folders stand where both settings files should be. The first run moves them aside and saves
// fresh files; a second run must read the same token and voice choice with nothing to tell.
TEST_F(SettingsTroublesTest, ThePhoneTokenOutlivesARestartOnceAFolderIsMovedAside) {
  fs::create_directories(config() / "shade.json" / "inside");
  fs::create_directories(config() / "voice.json");
  std::string token;
  {
    Configuration first;
    first.adopt(load_shade_settings());
    first.adopt(load_voice_settings());
    // The moves are told once; after the saves, nothing new is told, so the saves did not fail.
    EXPECT_TRUE(take_settings_notes(first.troubles));
    // The token is kept so the second run can show it was written and read back rather than made
    // anew.
    token = first.settings.token;
    first.voice.aloud = true;
    first.save();
    first.save_voice();
    EXPECT_FALSE(take_settings_notes(first.troubles)) << "the saves went ahead";
  }
  // Built after the first configuration is gone, this one learns only what is on disk.
  Configuration next;
  next.adopt(load_shade_settings());
  next.adopt(load_voice_settings());
  EXPECT_FALSE(take_settings_notes(next.troubles));
  EXPECT_EQ(next.settings.token, token);
  EXPECT_TRUE(next.voice.aloud);
  // The moved folder's contents survive under the kept name.
  EXPECT_TRUE(fs::exists(config() / "shade.json.unreadable" / "inside"));
}

// When no kept name is free the broken file stays in place, saves are held, and a save leaves its
// bytes untouched while the reason is told once.
TEST_F(SettingsTroublesTest, AFileThatCannotBeMovedAsideIsNeverSavedOver) {
  write_config_file("shade.json", R"({"zoom":1.5,"tok)");
  // Every name a kept copy could take is taken; a folder at the first.
  fs::create_directories(config() / "shade.json.unreadable" / "inside");
  // Names ".1" up to kKeptCopies - 1 get regular files; with the folder at the unnumbered name,
  // kKeptCopies names in all are taken.
  for (int n = 1; n < kKeptCopies; ++n) write_config_file("shade.json.unreadable." + std::to_string(n), "older");
  auto loaded = load_shade_settings();
  ASSERT_TRUE(loaded.note);
  // Only the start of the note is matched, since what follows the last parenthesis is the system's
  // reason for the failed move.
  EXPECT_TRUE(has(loaded.note, "settings could not be read (shade.json: not JSON) nor moved aside (")) << loaded.note.value_or("");
  EXPECT_EQ(loaded.saves, Saves::held);
  // The folder at the first kept name was not replaced.
  EXPECT_TRUE(fs::exists(config() / "shade.json.unreadable" / "inside"));

  // This local shadows the fixture's config(), which is why the folder is reached through
  // this->config() below.
  Configuration config;
  config.adopt(std::move(loaded));
  config.settings.zoom = 2.0f;
  config.save();
  // The changed zoom was not written; the cut-short text is still there.
  EXPECT_EQ(read_all(this->config() / "shade.json"), R"({"zoom":1.5,"tok)");
  // The held state is told when notes are next taken, and only that once.
  EXPECT_TRUE(has(take_settings_notes(config.troubles), "nor moved aside"));
  EXPECT_FALSE(take_settings_notes(config.troubles)) << "told once";
}

// A missing file and a file that parses to an object, even with keys of the wrong type, bring no
// note and nothing is moved.
TEST_F(SettingsTroublesTest, ReadableOrMissingFilesAreLeftAlone) {
  for (const std::string name : {"shade.json", "voice.json"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(load(name).note) << "missing";
    // Keys of the wrong type still make a document of settings.
    write_config_file(name, R"({"zoom":"big","talk":5})");
    EXPECT_FALSE(load(name).note);
    // No kept copy was made beside the file.
    EXPECT_EQ(names_in(config()), std::vector<std::string>{name});
    // Removed so the next file's round starts with nothing on disk.
    fs::remove(config() / name);
  }
}

// After a clean start the saves are blocked from outside; the first save tells "settings could not
// be saved: " with the system's reason, and later saves of either file add nothing in that run.
TEST_F(SettingsTroublesTest, AFailedSaveIsToldOnceARunWithItsReason) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& config_home)> block;
    std::string reason;
  };
  // Both work for root too, which ignores folder permissions.
  const Case cases[] = {
      {"a folder put in the file's place after start",
       [](const fs::path& home) { fs::create_directories(home / "trovik" / "shade.json" / "inside"); },
       "shade.json"},
      {"a configuration folder under a regular file",
       [](const fs::path& home) {
         // A regular file where the "trovik" folder belongs makes creating it fail with "Not a
         // directory".
         fs::create_directories(home);
         std::ofstream(home / "trovik") << "a file";
       },
       "Not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts with no settings on disk, so the loads find nothing to tell.
    fs::remove_all(root_ / "config");
    Configuration config;
    config.adopt(load_shade_settings());
    config.adopt(load_voice_settings());
    // Blocked only after loading, so start-up sees nothing wrong and any note must come from the
    // save.
    c.block(root_ / "config");
    EXPECT_FALSE(take_settings_notes(config.troubles)) << "nothing to tell before a save";
    config.settings.zoom = 1.5f;
    config.save();
    const auto told = take_settings_notes(config.troubles);
    ASSERT_TRUE(told);
    // rfind with position 0 matches only at the start, so this checks the prefix.
    EXPECT_EQ(told->rfind("settings could not be saved: ", 0), 0u) << *told;
    EXPECT_NE(told->find(c.reason), std::string::npos) << *told;
    config.save();
    config.save_voice();
    // Further failing saves of either file add no note.
    EXPECT_FALSE(take_settings_notes(config.troubles)) << "told once a run";
  }
}

TEST_F(SettingsTroublesTest, NotesOfBothFilesAreToldTogether) {
  write_config_file("shade.json", "{");
  // An unfinished array does not parse, so it is "not JSON" rather than "not a JSON object".
  write_config_file("voice.json", "[1");
  Configuration config;
  config.adopt(load_shade_settings());
  config.adopt(load_voice_settings());
  // Both notes come out of one take, shade's first, joined by a middle dot with three spaces on
  // each side.
  const auto told = take_settings_notes(config.troubles);
  ASSERT_TRUE(told);
  EXPECT_EQ(*told, kept_note("shade.json.unreadable", "not JSON") + "   \u00b7   " +
                       kept_note("voice.json.unreadable", "not JSON"));
  // The saves go ahead into fresh files; the moved ones stay.
  config.save();
  config.save_voice();
  EXPECT_FALSE(take_settings_notes(config.troubles));
  // The saves made fresh files beside the kept copies and touched neither kept copy.
  EXPECT_EQ(names_in(this->config()), (std::vector<std::string>{"shade.json", "shade.json.unreadable", "voice.json",
                                                                "voice.json.unreadable"}));
}

}  // namespace
}  // namespace trovik
