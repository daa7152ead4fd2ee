// Wearing classic skins: loading one into the application object, the skin
// chosen at start-up, skin files dropped on the window and the menu's choice,
// against the real skins in the fixtures.

#include "src/shade/skin_load.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "src/shade/menu_action.h"
#include "src/shade/settings.h"
#include "src/wsz/skin_files.h"
#include "tests/src/shade/app_rig.h"
#include "tests/src/shade/fake_host.h"
#include "tests/src/shade/settings_env.h"
#include "tests/src/wsz/skin_test_support.h"
#include "tests/support/fixtures.h"

namespace trovik {
namespace {

namespace fs = std::filesystem;

// A fake window that remembers the textures asked for, and refuses one
// name when told to.
class TextureHost : public testing::FakeHost {
 public:
  // One texture request: its name and the image's size; the defaulted == lets a whole list of
  // requests be compared.
  struct Upload {
    std::string name;
    std::uint32_t width = 0, height = 0;
    friend bool operator==(const Upload&, const Upload&) = default;
  };
  std::vector<Upload> uploads;
  // When set, the texture of exactly this name fails.
  std::optional<std::string> refuse;

  [[nodiscard]] std::expected<Texture, std::string> load_texture(std::string_view name,
                                                                 const RgbaImage& image) override {
    // An empty optional never equals a name, so nothing is refused unless refuse is set. A refused
    // request is not recorded.
    if (refuse == name) return std::unexpected(std::string("GL says no"));
    uploads.push_back({std::string(name), image.width, image.height});
    // A default Texture serves as the success value.
    return Texture{};
  }
};

// The text the loaders give for a missing path: the path, the system message and its error number
// in the "(os error N)" form.
std::string missing_file_error(const fs::path& path) {
  return path.string() + ": No such file or directory (os error 2)";
}

// The configuration folder is a fresh temporary one.
class SkinTest : public testing::SettingsEnv {
 protected:
  // Where stored "wsz:" skins are looked up and where dropped skins are copied.
  fs::path skins() const { return config() / "skins"; }
  // A fixture skin copied into `folder`, under another name when given.
  static fs::path put(const fs::path& fixtures, const std::string& skin, const fs::path& folder,
                      std::string name = {}) {
    // The folder is made first, as copy_file does not create it.
    fs::create_directories(folder);
    const fs::path target = folder / (name.empty() ? skin : name);
    // overwrite_existing lets a test copy the same skin again without an error.
    fs::copy_file(fixtures / skin, target, fs::copy_options::overwrite_existing);
    return target;
  }
  // Any save writes shade.json, so in a fresh configuration folder its presence means something
  // was saved.
  bool saved_any() const { return fs::exists(shade_settings_path()); }
};

class LoadWsz : public SkinTest {
 protected:
  ShadeApp app;
  TextureHost host;
};

// A real skin's textures are uploaded in order, and its wells, titlebar image and palette match an
// independent read of the same file.
TEST_F(LoadWsz, ARealSkinWithItsTexturesWellsAndPalette) {
  TROVIK_REQUIRE_FIXTURES(dir, "skins");
  // SaveSkin::no changes what is worn, but neither the skin setting nor shade.json.
  const auto loaded = load_wsz(app, host, dir / "base-2.91.wsz", SaveSkin::no);
  ASSERT_TRUE(loaded) << loaded.error();
  // The result is the file name without its extension.
  EXPECT_EQ(*loaded, "base-2.91");
  // titlebar.bmp 344 × 87 and text.bmp 155 × 74, each enlarged 4 ×.
  EXPECT_EQ(host.uploads, (std::vector<TextureHost::Upload>{
                              {"wsz-titlebar", 1376, 348}, {"wsz-glyphs", 620, 296}, {"wsz-badge", 620, 296}}));
  // A separate parse of the same file, used as the expected values below.
  const auto expected = read_skin_file(dir / "base-2.91.wsz");
  ASSERT_TRUE(expected);
  ASSERT_TRUE(app.look.skin);
  EXPECT_EQ(app.look.skin->file, "base-2.91.wsz");
  EXPECT_EQ(app.look.skin->wells, expected->analysis.wells);
  EXPECT_EQ(app.look.skin->images.titlebar, expected->images.titlebar);
  EXPECT_TRUE(app.look.skin->glyphs && app.look.skin->badge);
  EXPECT_EQ(app.look.palette, expected->analysis.palette);
  // Exactly one palette was pushed to the window.
  EXPECT_EQ(host.visuals, std::vector<Palette>{expected->analysis.palette});
  // Without saving, the setting and shade.json stay as they were.
  EXPECT_EQ(app.config.settings.skin, "classic");
  EXPECT_FALSE(saved_any());
}

TEST_F(LoadWsz, SavingStoresTheFileName) {
  TROVIK_REQUIRE_FIXTURES(dir, "skins");
  // The copy's name has a space and an inner dot to show how the name is kept and shortened.
  const fs::path path = put(dir, "XMMS-Turquoise.wsz", root_ / "elsewhere", "My Skin.v2.wsz");
  const auto loaded = load_wsz(app, host, path, SaveSkin::yes);
  ASSERT_TRUE(loaded) << loaded.error();
  // Only the final ".wsz" is dropped from the name shown.
  EXPECT_EQ(*loaded, "My Skin.v2");
  EXPECT_EQ(app.config.settings.skin, "wsz:My Skin.v2.wsz");
  // Read back from disk, so the setting was saved as "wsz:" plus the file name, not the path.
  EXPECT_EQ(read_shade_settings().skin, "wsz:My Skin.v2.wsz");
}

TEST_F(LoadWsz, ASkinWithoutABitmapFontHasNoGlyphOrBadgeTexture) {
  // A 302 × 56 titlebar and no text.bmp in the archive.
  const std::string titlebar = testing::bmp_bytes(302, 56, rgb(0x203040));
  const fs::path path = root_ / "bare.wsz";
  std::ofstream(path, std::ios::binary) << testing::zip_bytes({{"titlebar.bmp", titlebar}});
  const auto loaded = load_wsz(app, host, path, SaveSkin::no);
  ASSERT_TRUE(loaded) << loaded.error();
  // Enlarged 4 ×, 302 × 56 becomes 1208 × 224; no glyph or badge texture is asked for.
  EXPECT_EQ(host.uploads, (std::vector<TextureHost::Upload>{{"wsz-titlebar", 1208, 224}}));
  ASSERT_TRUE(app.look.skin);
  EXPECT_FALSE(app.look.skin->glyphs);
  EXPECT_FALSE(app.look.skin->badge);
  // The font colour and lcd come from pledit's normal, #00ff00.
  EXPECT_EQ(app.look.palette.lcd, readable_colour(rgb(0x00ff00), rgb(0x203040)));
}

// Whatever goes wrong, the earlier skin stays worn, its palette stays, nothing is pushed to the
// window and nothing is saved.
TEST_F(LoadWsz, AFailureLeavesTheSkinPaletteAndSettingsAsTheyWere) {
  TROVIK_REQUIRE_FIXTURES(dir, "skins");
  // Loaded without saving, so the setting stays "classic" throughout.
  ASSERT_TRUE(load_wsz(app, host, dir / "Green-Dimension-V2.wsz", SaveSkin::no));
  const Palette before = app.look.palette;
  struct Case {
    const char* what;
    fs::path path;
    std::optional<std::string> refuse;
    std::string error;
  };
  const Case cases[] = {
      {"not a classic skin", dir / "base-2.91-png.wsz", {}, "no titlebar.bmp: not a classic Winamp skin"},
      {"no such file", root_ / "gone.wsz", {}, missing_file_error(root_ / "gone.wsz")},
      {"a folder", root_, {}, root_.string() + ": Is a directory (os error 21)"},
      {"a texture the GPU refuses", dir / "base-2.91.wsz", "wsz-glyphs", "wsz-glyphs: GL says no"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared each case, so a palette pushed by a failing load would show.
    host.visuals.clear();
    // Cases without a refusal reset it, so an earlier refusal does not leak into them.
    host.refuse = c.refuse;
    // SaveSkin::yes, so each case also shows that a failed load saves nothing.
    const auto loaded = load_wsz(app, host, c.path, SaveSkin::yes);
    ASSERT_FALSE(loaded);
    // In the refused case the titlebar upload was already asked for before glyphs failed, yet the
    // worn skin below is still the earlier one.
    EXPECT_EQ(loaded.error(), c.error);
    ASSERT_TRUE(app.look.skin);
    EXPECT_EQ(app.look.skin->file, "Green-Dimension-V2.wsz");
    EXPECT_EQ(app.look.palette, before);
    EXPECT_TRUE(host.visuals.empty());
    EXPECT_EQ(app.config.settings.skin, "classic");
    EXPECT_FALSE(saved_any());
  }
}

TEST_F(LoadWsz, ALaterSkinReplacesTheEarlierAndALookDropsIt) {
  TROVIK_REQUIRE_FIXTURES(dir, "skins");
  ASSERT_TRUE(load_wsz(app, host, dir / "Green-Dimension-V2.wsz", SaveSkin::no));
  ASSERT_TRUE(load_wsz(app, host, dir / "TopazAmp1-2.wsz", SaveSkin::no));
  EXPECT_EQ(app.look.skin->file, "TopazAmp1-2.wsz");
  // Choosing a named look drops the worn skin, takes that look's palette and inks, sends the inks
  // to the window and saves the choice.
  menu_action(app, host, {.skin = std::string("ice")}, 1.0);
  EXPECT_FALSE(app.look.skin);
  EXPECT_EQ(app.look.palette, look_palette("ice"));
  EXPECT_EQ(app.look.inks, text_inks(look_palette("ice"), PaletteSource::look));
  EXPECT_EQ(host.visual_inks.back(), app.look.inks);
  EXPECT_EQ(read_shade_settings().skin, "ice");
}

TEST_F(LoadWsz, ASkinsTextIsReadableOnEachFill) {
  TROVIK_REQUIRE_FIXTURES(dir, "skins");
  // A white font on a dark red background, and a white normal background.
  ASSERT_TRUE(load_wsz(app, host, dir / "AmigaPPC-dark.wsz", SaveSkin::no));
  const Palette& p = app.look.palette;
  EXPECT_EQ(p.lcd, rgb(0xffffff));
  EXPECT_EQ(p.well, rgb(0xffffff));
  EXPECT_EQ(app.look.inks, text_inks(p, PaletteSource::skin));
  // On the white well the lcd text is drawn grey rather than white.
  EXPECT_EQ(app.look.inks.well.lcd, rgb(0x7c7c7c));
  EXPECT_EQ(host.visual_inks.back(), app.look.inks);
}

// Start-up: "--skin" or the stored "wsz:" setting.
class StartSkin : public SkinTest {
 protected:
  // Builds an app in demo mode as start-up would, from a --skin option, when given, and a stored
  // skin setting; texture uploads land on this fixture's host.
  std::unique_ptr<ShadeApp> start(std::optional<std::string> skin_option, std::string stored) {
    LaunchOptions options;
    options.demo = true;
    options.skin = std::move(skin_option);
    ShadeSettings settings;
    settings.skin = std::move(stored);
    return make_shade_app(host, std::move(options), {std::move(settings)});
  }
  TextureHost host;
};

TEST_F(StartSkin, TheRulesForACommandLineSkinAndAStoredOne) {
  TROVIK_REQUIRE_FIXTURES(dir, "skins");
  struct Case {
    const char* what;
    // Prepares the skins folder's state before start-up.
    std::function<void(const fs::path& skins)> prepare;  // the skins folder's state
    std::optional<std::string> option;
    std::string stored;
    std::optional<std::string> worn;  // the skin file worn after start
    std::string setting;              // the skin setting after start
    // Whether start-up wrote shade.json.
    bool saved;
    // The notice expected after start, empty for none.
    std::string note;
  };
  const fs::path good = dir / "rei_1.wsz", broken = dir / "base-2.91-png.wsz";
  const auto none = [](const fs::path&) {};
  // skin is taken by value because the returned step outlives this call's argument.
  const auto with = [&](const char* skin) { return [&, skin](const fs::path& s) { put(dir, skin, s); }; };
  // An existing but empty skins folder, unlike no folder at all, makes a missing stored skin fall
  // back to classic and save.
  const auto empty_folder = [](const fs::path& s) { fs::create_directories(s); };
  // A --skin never changes or saves the setting, even when broken; a stored skin that is broken or
  // gone from an existing folder falls back to classic and is saved; with no folder the setting is
  // kept.
  const Case cases[] = {
      {"--skin loads without saving", none, good.string(), "ice", "rei_1.wsz", "ice", false, ""},
      {"--skin wins over a stored skin", with("TopazAmp1-2.wsz"), good.string(), "wsz:TopazAmp1-2.wsz",
       "rei_1.wsz", "wsz:TopazAmp1-2.wsz", false, ""},
      {"a broken --skin is only noted", none, broken.string(), "amber", {}, "amber", false,
       "no titlebar.bmp: not a classic Winamp skin"},
      {"a stored skin loads without saving", with("TopazAmp1-2.wsz"), {}, "wsz:TopazAmp1-2.wsz",
       "TopazAmp1-2.wsz", "wsz:TopazAmp1-2.wsz", false, ""},
      {"a stored broken skin falls back to classic", with("base-2.91-png.wsz"), {}, "wsz:base-2.91-png.wsz", {},
       "classic", true, "no titlebar.bmp: not a classic Winamp skin"},
      {"a stored skin gone from its folder falls back", empty_folder, {}, "wsz:gone.wsz", {}, "classic", true,
       missing_file_error(skins() / "gone.wsz")},
      {"no skins folder at all keeps the setting", none, {}, "wsz:gone.wsz", {}, "wsz:gone.wsz", false,
       missing_file_error(skins() / "gone.wsz")},
      {"a look loads nothing", with("TopazAmp1-2.wsz"), {}, "ice", {}, "ice", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Fresh configuration each case, so no earlier save or copied skin carries over.
    fs::remove_all(config());
    c.prepare(skins());
    // Cleared so uploads can be tied to this case's skin alone.
    host.uploads.clear();
    const auto app = start(c.option, c.stored);
    // Compared as optionals, so a missing skin and a wrong one both fail.
    EXPECT_EQ(app->look.skin ? std::optional(app->look.skin->file) : std::nullopt, c.worn);
    if (!app->look.skin) {
      // Without a worn skin the palette is the look the setting names.
      EXPECT_EQ(app->look.palette, look_palette(c.setting));
    }
    // Textures are uploaded exactly when a skin is worn.
    EXPECT_EQ(app->look.skin.has_value(), !host.uploads.empty());
    EXPECT_EQ(app->config.settings.skin, c.setting);
    EXPECT_EQ(saved_any(), c.saved);
    if (c.saved) {
      EXPECT_EQ(read_shade_settings().skin, c.setting);
    }
    EXPECT_EQ(app->herd.notice.value_or(""), c.note);
  }
}

TEST_F(StartSkin, AFifoAsTheSkinNeverBlocksTheStart) {
  const fs::path fifo = root_ / "pipe.wsz";
  // Opening a FIFO with no writer for reading blocks, so reading it as a skin would hang start-up.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directories(skins());
  // A second FIFO under a stored skin's name covers the start-up path that reads the setting.
  ASSERT_EQ(::mkfifo((skins() / "stored.wsz").c_str(), 0600), 0);
  // In a child with an alarm: a start that blocks is killed, not waited for.
  EXPECT_EXIT(
      {
        ::alarm(20);
        const auto given = start(fifo.string(), "ice");
        const auto stored = start(std::nullopt, "wsz:stored.wsz");
        const bool ok = given->herd.notice == fifo.string() + ": not a regular file" && !given->look.skin &&
                        stored->herd.notice == (skins() / "stored.wsz").string() + ": not a regular file" &&
                        stored->config.settings.skin == "classic";
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Files dropped on the window, taken in the frame's logic.
class DroppedSkins : public SkinTest {
 protected:
  // Advances the window by one frame and queues every path as a drop in that same frame, then runs
  // the frame's logic once.
  void drop(const std::vector<std::string>& paths) {
    host.next_frame(host.time + 1.0);
    for (const std::string& p : paths) host.frame_events.emplace_back(DroppedFile{p});
    shade_logic(app, host);
  }
  std::string notice() const { return app.herd.notice.value_or(""); }
  ShadeApp app;
  TextureHost host;
};

// A dropped skin is copied into the skins folder under its own name, worn, and stored as "wsz:"
// plus that name.
TEST_F(DroppedSkins, ASkinIsCopiedIntoTheSkinsFolderWornAndStored) {
  TROVIK_REQUIRE_FIXTURES(dir, "skins");
  // The upper-case extension is accepted and kept as it is in the copy and the setting.
  const fs::path source = put(dir, "Vizor1-01.wsz", root_ / "downloads", "Vizor.WSZ");
  drop({source.string()});
  EXPECT_EQ(notice(), "skin: Vizor");
  ASSERT_TRUE(app.look.skin);
  EXPECT_EQ(app.look.skin->file, "Vizor.WSZ");
  EXPECT_EQ(testing::read_file(skins() / "Vizor.WSZ"), testing::read_file(dir / "Vizor1-01.wsz"));
  EXPECT_EQ(app.config.settings.skin, "wsz:Vizor.WSZ");
  EXPECT_EQ(read_shade_settings().skin, "wsz:Vizor.WSZ");
  // The skins folder is as private as the rest of the configuration.
  EXPECT_EQ(mode_of(skins()), 0700u);
}

TEST_F(DroppedSkins, AFileAlreadyInTheSkinsFolderIsNotCopiedOntoItself) {
  TROVIK_REQUIRE_FIXTURES(dir, "skins");
  const fs::path in_place = put(dir, "rei_1.wsz", skins());
  // Inode and modification time before the drop, to show afterwards that the file was not
  // rewritten.
  struct stat before {};
  ASSERT_EQ(::stat(in_place.c_str(), &before), 0);
  // Reached through a symbolic link, it still resolves to the same file.
  fs::create_directory_symlink(skins(), root_ / "link");
  // Dropped through the link, the path differs from the file in the skins folder but resolves to
  // it.
  drop({(root_ / "link" / "rei_1.wsz").string()});
  EXPECT_EQ(notice(), "skin: rei_1");
  struct stat after {};
  ASSERT_EQ(::stat(in_place.c_str(), &after), 0);
  // The same inode and the same nanoseconds of its modification time: the file was neither
  // replaced nor written.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(testing::read_file(in_place), testing::read_file(dir / "rei_1.wsz"));
}

TEST_F(DroppedSkins, OtherFilesAndFailuresAreNoted) {
  TROVIK_REQUIRE_FIXTURES(dir, "skins");
  const fs::path text = root_ / "notes.txt";
  std::ofstream(text) << "hello";
  const fs::path dotfile = root_ / ".wsz";
  std::ofstream(dotfile) << "hello";
  const fs::path fifo = root_ / "pipe.wsz", folder = root_ / "folder.wsz", big = root_ / "big.wsz";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(folder);
  // Made empty and then grown one byte past kMaxSkinFileBytes, with no content written.
  std::ofstream(big).close();
  fs::resize_file(big, kMaxSkinFileBytes + 1);
  struct Case {
    const char* what;
    std::string path;
    std::string note;
    bool copied;
  };
  // A name without a skin extension is refused by its base name, empty for a trailing slash; copy
  // failures name the file; only the non-classic skin gets as far as being copied.
  const Case cases[] = {
      {"not a skin", text.string(), "not a Winamp skin: notes.txt", false},
      {"a name that is only an extension", dotfile.string(), "not a Winamp skin: .wsz", false},
      {"no file name", root_.string() + "/", "not a Winamp skin: ", false},
      {"gone before it was copied", (root_ / "gone.wsz").string(),
       "could not copy gone.wsz: No such file or directory (os error 2)", false},
      {"copied, but no classic skin", (dir / "base-2.91-png.wsz").string(),
       "no titlebar.bmp: not a classic Winamp skin", true},
      // Checked before anything is copied; a FIFO never blocks.
      {"a FIFO", fifo.string(), "could not copy pipe.wsz: not a regular file", false},
      {"a folder", folder.string(), "could not copy folder.wsz: Is a directory (os error 21)", false},
      {"past the size cap", big.string(), "could not copy big.wsz: larger than 64 MiB, too big for a skin file", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The skins folder is cleared so "copied" reflects this case alone.
    fs::remove_all(skins());
    drop({c.path});
    EXPECT_EQ(notice(), c.note);
    // Copied means the skins folder exists and holds an entry.
    EXPECT_EQ(fs::exists(skins()) && !fs::is_empty(skins()), c.copied);
    EXPECT_FALSE(app.look.skin);
    // No skin was worn before, so the palette must still be the default one.
    EXPECT_EQ(app.look.palette, Palette{});
    EXPECT_EQ(app.config.settings.skin, "classic");
    EXPECT_FALSE(saved_any());
  }
  // An empty path is no file at all.
  app.herd.notice.reset();
  drop({""});
  EXPECT_EQ(notice(), "");
}

TEST_F(DroppedSkins, NoSkinsFolderCanBeMade) {
  TROVIK_REQUIRE_FIXTURES(dir, "skins");
  // The configuration folder is a file.
  fs::create_directories(config().parent_path());
  // The configuration folder is a regular file, so no skins folder can be made and the copy fails
  // with error 20.
  std::ofstream(config()) << "not a folder";
  drop({(dir / "rei_1.wsz").string()});
  EXPECT_EQ(notice(), "could not copy rei_1.wsz: Not a directory (os error 20)");
  EXPECT_FALSE(app.look.skin);
}

TEST_F(DroppedSkins, SeveralFilesInOneFrameAreTakenInOrder) {
  TROVIK_REQUIRE_FIXTURES(dir, "skins");
  // The middle path does not exist; its notice is replaced by the last skin's.
  drop({(dir / "rei_1.wsz").string(), (root_ / "notes.txt").string(), (dir / "TopazAmp1-2.wsz").string()});
  EXPECT_EQ(notice(), "skin: TopazAmp1-2");
  EXPECT_EQ(app.look.skin->file, "TopazAmp1-2.wsz");
  // The first skin's copy stays in the folder after a later skin replaced it.
  EXPECT_TRUE(fs::exists(skins() / "rei_1.wsz"));
  // The saved setting is the last skin taken.
  EXPECT_EQ(read_shade_settings().skin, "wsz:TopazAmp1-2.wsz");
}

// The settings menu's choice of a skin in the skins folder.
class MenuSkin : public SkinTest {
 protected:
  ShadeApp app;
  TextureHost host;
};

TEST_F(MenuSkin, APickedSkinIsWornAndStored) {
  TROVIK_REQUIRE_FIXTURES(dir, "skins");
  put(dir, "Internet-Archive.wsz", skins());
  // The "wsz:" prefix picks a file from the skins folder.
  menu_action(app, host, {.skin = std::string("wsz:Internet-Archive.wsz")}, 2.0);
  ASSERT_TRUE(app.look.skin);
  EXPECT_EQ(app.look.skin->file, "Internet-Archive.wsz");
  EXPECT_EQ(read_shade_settings().skin, "wsz:Internet-Archive.wsz");
  // A successful pick sets no notice.
  EXPECT_FALSE(app.herd.notice);
}

TEST_F(MenuSkin, AFailedPickIsNotedAndKeepsTheLook) {
  TROVIK_REQUIRE_FIXTURES(dir, "skins");
  // Chosen first so the look that a failed pick must keep is known.
  menu_action(app, host, {.skin = std::string("amber")}, 1.0);
  put(dir, "base-2.91-png.wsz", skins());
  // A file missing from the skins folder and one that is not a classic skin.
  for (const auto& [file, note] : {std::pair{std::string("gone.wsz"), missing_file_error(skins() / "gone.wsz")},
                                   std::pair{std::string("base-2.91-png.wsz"),
                                             std::string("no titlebar.bmp: not a classic Winamp skin")}}) {
    menu_action(app, host, {.skin = "wsz:" + file}, 2.0);
    EXPECT_EQ(app.herd.notice.value_or(""), note);
    EXPECT_FALSE(app.look.skin);
    EXPECT_EQ(app.look.palette, look_palette("amber"));
    // The stored setting stays the earlier look.
    EXPECT_EQ(read_shade_settings().skin, "amber");
  }
}

}  // namespace
}  // namespace trovik
