// What the menu reads of the application, and what the voice rows do to it:
// the switches saved to voice.json and the speech-model field.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "src/shade/app.h"
#include "src/shade/settings.h"
#include "src/shade/ui/menu_app.h"
#include "src/shade/voice_ops.h"
#include "tests/src/shade/settings_env.h"

namespace trovik {
namespace {

// One input text for the model field, with the path expected back or nullopt when nothing is to be
// stored.
struct FieldCase {
  const char* name;
  const char* text;
  std::optional<std::filesystem::path> want;
};

// changed_model_path trims blanks and returns nothing when the result is blank or names the
// current model, even when written with doubled separators; a relative path is returned as
// written.
TEST(ModelField, LeavingItStoresAChangedTrimmedPath) {
  VoiceSettings voice;
  voice.model = "/data/models/ggml-base.en.bin";
  const FieldCase cases[] = {
      {"blanks around a new path", "  /data/models/ggml-tiny.en.bin \t", "/data/models/ggml-tiny.en.bin"},
      {"empty", "", std::nullopt},
      {"only blanks", " \t ", std::nullopt},
      {"unchanged", "/data/models/ggml-base.en.bin", std::nullopt},
      {"the same path, separators doubled", "/data//models/ggml-base.en.bin", std::nullopt},
      {"a relative path", "models/x.bin", "models/x.bin"},
  };
  for (const FieldCase& c : cases) EXPECT_EQ(changed_model_path(voice, c.text), c.want) << c.name;
}

// SettingsEnv supplies the config() folder; each test reads back from disk what the voice rows
// saved.
class VoiceRows : public testing::SettingsEnv {
 protected:
  ShadeApp app;

  // Reads the saved voice settings back, so the check covers what reached the disk and not only
  // the in-memory copy.
  [[nodiscard]] VoiceSettings stored() const { return read_voice_settings(); }
  [[nodiscard]] bool saved() const { return std::filesystem::exists(config() / "voice.json"); }
};

// Each flip both toggles the setting in memory and writes voice.json.
TEST_F(VoiceRows, TalkFlipsAndIsSaved) {
  app.config.voice.talk = true;
  run_voice_op(app, VoiceOp::flip_talk, 0);
  EXPECT_FALSE(app.config.voice.talk);
  ASSERT_TRUE(saved());
  EXPECT_FALSE(stored().talk);
  run_voice_op(app, VoiceOp::flip_talk, 0);
  EXPECT_TRUE(stored().talk);
}

// No synthesizer can be found on an empty PATH.
class NoSystemVoice {
 public:
  // Saves PATH as it was, or remembers that it was unset, before pointing it at an empty folder.
  explicit NoSystemVoice(const std::filesystem::path& empty) {
    if (const char* path = std::getenv("PATH")) saved_ = path;
    std::filesystem::create_directories(empty);
    ::setenv("PATH", empty.c_str(), 1);
  }
  // Copies are deleted so that PATH is restored exactly once.
  NoSystemVoice(const NoSystemVoice&) = delete;
  NoSystemVoice& operator=(const NoSystemVoice&) = delete;
  // Restores the saved PATH, or unsets it when there was none before.
  ~NoSystemVoice() {
    if (saved_) {
      ::setenv("PATH", saved_->c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
  }

 private:
  std::optional<std::string> saved_;
};

// The aloud switch is stored on even when no synthesizer is found; only turning it on leaves a
// pending note.
TEST_F(VoiceRows, ReadingAloudIsStoredOnEvenWithoutAVoiceAndOffSaysNothing) {
  const NoSystemVoice no_voice(config() / "empty-path");
  app.config.voice.aloud = false;
  run_voice_op(app, VoiceOp::flip_aloud, 0);
  EXPECT_TRUE(app.config.voice.aloud);
  EXPECT_TRUE(stored().aloud);
  EXPECT_EQ(app.voice.pending_note, "no system voice found (say, spd-say, espeak-ng); nothing will be read");
  app.voice.pending_note.reset();
  run_voice_op(app, VoiceOp::flip_aloud, 0);
  EXPECT_FALSE(stored().aloud);
  EXPECT_FALSE(app.voice.pending_note) << "turning it off says nothing";
}

// commit_model_path writes voice.json only for a changed, non-blank path; the first two calls
// leave no file, and the third stores the trimmed path.
TEST_F(VoiceRows, AnUnchangedModelFieldSavesNothing) {
  app.config.voice.model = "/data/models/ggml-base.en.bin";
  commit_model_path(app.config, "/data/models/ggml-base.en.bin");
  commit_model_path(app.config, "   ");
  EXPECT_FALSE(saved());
  commit_model_path(app.config, " /data/models/ggml-tiny.en.bin ");
  EXPECT_EQ(app.config.voice.model, "/data/models/ggml-tiny.en.bin");
  EXPECT_EQ(stored().model, "/data/models/ggml-tiny.en.bin");
}

// The closed menu's labels come from the skin name, the zoom with a "×" sign, the agent count and
// the voice switches.
TEST_F(VoiceRows, FactsFollowTheApplication) {
  app.config.settings.skin = "ice";
  app.config.settings.zoom = 1.5f;
  app.config.voice.talk = false;
  app.config.voice.aloud = true;
  app.herd.agents.resize(3);
  std::filesystem::create_directories(config() / "skins");
  write_config_file("skins/b.wsz", "x");
  write_config_file("skins/A.wsz", "x");
  // With no section open the skins folder is not read; opening the skin section lists its two
  // files, with A.wsz first.
  const MenuFacts closed = menu_facts(app, std::nullopt);
  EXPECT_EQ(choice_label(closed, MenuSection::skin), "ice");
  EXPECT_EQ(choice_label(closed, MenuSection::size), "1.5\u00d7");
  EXPECT_EQ(choice_label(closed, MenuSection::agents), "3");
  EXPECT_EQ(choice_label(closed, MenuSection::voice), "aloud");
  EXPECT_EQ(choice_label(closed, MenuSection::phone), "off");
  EXPECT_TRUE(closed.skins.empty()) << "the skins folder is read only for its section";
  const MenuFacts skin = menu_facts(app, MenuSection::skin);
  ASSERT_EQ(skin.skins.size(), 2U);
  EXPECT_EQ(skin.skins[0].filename(), "A.wsz");
}

// The voice section offers two models in a fixed order, each with its size in megabytes, a
// download URL and a 64-character SHA-256.
TEST_F(VoiceRows, VoiceFactsOfferTheTableWithoutTheSmallModel) {
  app.config.voice.model = config() / "missing.bin";
  MenuFacts voice = menu_facts(app, MenuSection::voice);
  EXPECT_FALSE(voice.model_present);
  EXPECT_FALSE(voice.download);
  std::vector<std::string> names;
  for (const OfferedModel& model : voice.models) names.push_back(model.name);
  EXPECT_EQ(names, (std::vector<std::string>{"ggml-tiny.en.bin", "ggml-base.en.bin"}));
  ASSERT_FALSE(voice.models.empty());
  EXPECT_EQ(voice.models[1].mb, 148U);
  EXPECT_TRUE(voice.models[1].url.ends_with("/whisper.cpp/resolve/main/ggml-base.en.bin")) << voice.models[1].url;
  EXPECT_EQ(voice.models[1].sha256.size(), 64U);

  // Once a file exists at the configured path, model_present turns true.
  write_config_file("ggml-base.en.bin", "x");
  app.config.voice.model = config() / "ggml-base.en.bin";
  voice = menu_facts(app, MenuSection::voice);
  EXPECT_TRUE(voice.model_present);
}

}  // namespace
}  // namespace trovik
