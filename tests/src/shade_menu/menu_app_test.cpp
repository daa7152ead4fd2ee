// What the menu reads of the application, and the voice rows that act on it
// at once: the switches saved to voice.json and the speech-model field.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "src/gui/headless.h"
#include "src/shade/app.h"
#include "src/shade/settings.h"
#include "src/shade/ui/menu_app.h"
#include "tests/src/shade/settings_env.h"

namespace trovik {
namespace {

struct FieldCase {
  const char* name;
  const char* text;
  std::optional<std::filesystem::path> want;
};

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

class VoiceRows : public testing::SettingsEnv {
 protected:
  HeadlessGui headless{ImVec2(680, 30)};
  ShadeApp app;

  [[nodiscard]] VoiceSettings stored() const { return read_voice_settings(); }
  [[nodiscard]] bool saved() const { return std::filesystem::exists(config() / "voice.json"); }
};

TEST_F(VoiceRows, TalkFlipsAndIsSaved) {
  app.config.voice.talk = true;
  run_voice_op(app, headless.gui(), VoiceOp::flip_talk, 0, 1.0);
  EXPECT_FALSE(app.config.voice.talk);
  ASSERT_TRUE(saved());
  EXPECT_FALSE(stored().talk);
  run_voice_op(app, headless.gui(), VoiceOp::flip_talk, 0, 2.0);
  EXPECT_TRUE(stored().talk);
}

TEST_F(VoiceRows, ReadingAloudIsStoredOnEvenWithoutAVoiceAndOffSaysNothing) {
  app.config.voice.aloud = false;
  run_voice_op(app, headless.gui(), VoiceOp::flip_aloud, 0, 1.0);
  EXPECT_TRUE(app.config.voice.aloud);
  EXPECT_TRUE(stored().aloud);
  app.herd.notice.reset();
  run_voice_op(app, headless.gui(), VoiceOp::flip_aloud, 0, 2.0);
  EXPECT_FALSE(stored().aloud);
  EXPECT_FALSE(app.herd.notice) << "turning it off leaves no note";
}

TEST_F(VoiceRows, AnUnchangedModelFieldSavesNothing) {
  app.config.voice.model = "/data/models/ggml-base.en.bin";
  commit_model_path(app.config.voice, "/data/models/ggml-base.en.bin");
  commit_model_path(app.config.voice, "   ");
  EXPECT_FALSE(saved());
  commit_model_path(app.config.voice, " /data/models/ggml-tiny.en.bin ");
  EXPECT_EQ(app.config.voice.model, "/data/models/ggml-tiny.en.bin");
  EXPECT_EQ(stored().model, "/data/models/ggml-tiny.en.bin");
}

TEST_F(VoiceRows, FactsFollowTheApplication) {
  app.config.settings.skin = "ice";
  app.config.settings.zoom = 1.5f;
  app.config.voice.talk = false;
  app.config.voice.aloud = true;
  app.herd.agents.resize(3);
  std::filesystem::create_directories(config() / "skins");
  write_config_file("skins/b.wsz", "x");
  write_config_file("skins/A.wsz", "x");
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

}  // namespace
}  // namespace trovik
