// What start-up does with a settings file that gives no settings, and how
// failed saves are told: on real temporary folders.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "src/shade/configuration.h"
#include "src/shade/settings.h"
#include "src/shade/settings_file.h"
#include "tests/src/shade/settings_env.h"

namespace trovik {
namespace {

namespace fs = std::filesystem;

class SettingsTroublesTest : public testing::SettingsEnv {
 protected:
  // The loaded settings of one file, by name.
  struct Loaded {
    std::optional<std::string> note;
    Saves saves;
  };
  static Loaded load(const std::string& name) {
    if (name == "shade.json") {
      auto loaded = load_shade_settings();
      return {loaded.note, loaded.saves};
    }
    auto loaded = load_voice_settings();
    return {loaded.note, loaded.saves};
  }
  static bool has(const std::optional<std::string>& note, const std::string& part) {
    return note && note->find(part) != std::string::npos;
  }
};

TEST_F(SettingsTroublesTest, AnUnreadableFileIsMovedAsideAndToldOnce) {
  struct Case {
    std::string text;
    std::string problem;
  };
  const Case cases[] = {
      // Cut short by a full disk: zoom and token were in it.
      {R"({"zoom":1.5,"token":"0123456789abcdef","link_pa)", "not JSON"},
      {"", "not JSON"},
      {"[]", "not a JSON object"},
      {"null", "not a JSON object"},
      {"{\"skin\":\"ice\xff\"}", "not UTF-8 text"},
      {"{\"pad\":\"" + std::string(kMaxSettingsBytes, 'p') + "\"}", "larger than"},
  };
  for (const std::string name : {"shade.json", "voice.json"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(name + ": " + c.text.substr(0, 30));
      // An older file moved aside is replaced.
      write_config_file(name + ".unreadable", "older");
      write_config_file(name, c.text);
      const Loaded loaded = load(name);
      EXPECT_TRUE(has(loaded.note, "settings could not be read (" + name + ": " + c.problem)) << loaded.note.value_or("");
      EXPECT_TRUE(has(loaded.note, "the old file is now " + (config() / (name + ".unreadable")).string()))
          << loaded.note.value_or("");
      EXPECT_EQ(loaded.saves, Saves::allowed);
      EXPECT_FALSE(fs::exists(config() / name));
      EXPECT_EQ(read_all(config() / (name + ".unreadable")), c.text);
    }
  }
}

TEST_F(SettingsTroublesTest, ReadableOrMissingFilesAreLeftAlone) {
  for (const std::string name : {"shade.json", "voice.json"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(load(name).note) << "missing";
    // Keys of the wrong type still make a document of settings.
    write_config_file(name, R"({"zoom":"big","talk":5})");
    EXPECT_FALSE(load(name).note);
    EXPECT_EQ(names_in(config()), std::vector<std::string>{name});
    fs::remove(config() / name);
    // A folder in the file's place is not a file to keep: saves will say why they fail.
    fs::create_directories(config() / name / "inside");
    EXPECT_FALSE(load(name).note);
    EXPECT_TRUE(fs::exists(config() / name / "inside"));
    fs::remove_all(config() / name);
  }
}

TEST_F(SettingsTroublesTest, AFileThatCannotBeMovedAsideIsNeverSavedOver) {
  write_config_file("shade.json", R"({"zoom":1.5,"tok)");
  // A folder where the file would go.
  fs::create_directories(config() / "shade.json.unreadable" / "inside");
  auto loaded = load_shade_settings();
  ASSERT_TRUE(loaded.note);
  EXPECT_TRUE(has(loaded.note, "settings could not be read (shade.json: not JSON) nor moved aside (")) << loaded.note.value_or("");
  EXPECT_EQ(loaded.saves, Saves::held);

  Configuration config;
  config.adopt(std::move(loaded));
  config.settings.zoom = 2.0f;
  config.save();
  EXPECT_EQ(read_all(this->config() / "shade.json"), R"({"zoom":1.5,"tok)");
  EXPECT_TRUE(has(take_settings_notes(config.troubles), "nor moved aside"));
  EXPECT_FALSE(take_settings_notes(config.troubles)) << "told once";
}

TEST_F(SettingsTroublesTest, AFailedSaveIsToldOnceARunWithItsReason) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& config_home)> block;
    std::string reason;
  };
  // Both work for root too, which ignores folder permissions.
  const Case cases[] = {
      {"a folder in the file's place",
       [](const fs::path& home) { fs::create_directories(home / "trovik" / "shade.json" / "inside"); },
       "shade.json"},
      {"a configuration folder under a regular file",
       [](const fs::path& home) {
         fs::create_directories(home);
         std::ofstream(home / "trovik") << "a file";
       },
       "Not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root_ / "config");
    c.block(root_ / "config");
    Configuration config;
    config.adopt(load_shade_settings());
    config.adopt(load_voice_settings());
    EXPECT_FALSE(take_settings_notes(config.troubles)) << "nothing to tell before a save";
    config.settings.zoom = 1.5f;
    config.save();
    const auto told = take_settings_notes(config.troubles);
    ASSERT_TRUE(told);
    EXPECT_EQ(told->rfind("settings could not be saved: ", 0), 0u) << *told;
    EXPECT_NE(told->find(c.reason), std::string::npos) << *told;
    config.save();
    config.save_voice();
    EXPECT_FALSE(take_settings_notes(config.troubles)) << "told once a run";
  }
}

TEST_F(SettingsTroublesTest, NotesOfBothFilesAreToldTogether) {
  write_config_file("shade.json", "{");
  write_config_file("voice.json", "[1");
  Configuration config;
  config.adopt(load_shade_settings());
  config.adopt(load_voice_settings());
  const auto told = take_settings_notes(config.troubles);
  ASSERT_TRUE(told);
  const std::size_t at = told->find("   \u00b7   ");
  ASSERT_NE(at, std::string::npos) << *told;
  EXPECT_NE(told->find("(shade.json: not JSON)"), std::string::npos);
  EXPECT_GT(told->find("(voice.json: not JSON)"), at);
  // The saves go ahead into fresh files; the moved ones stay.
  config.save();
  config.save_voice();
  EXPECT_FALSE(take_settings_notes(config.troubles));
  EXPECT_EQ(names_in(this->config()), (std::vector<std::string>{"shade.json", "shade.json.unreadable", "voice.json",
                                                                "voice.json.unreadable"}));
}

}  // namespace
}  // namespace trovik
