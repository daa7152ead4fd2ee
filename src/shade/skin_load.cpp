#include "src/shade/skin_load.h"

#include <fmt/format.h>

#include <system_error>
#include <variant>

#include "core/base/utf8.h"
#include "src/platform/file_io.h"
#include "src/platform/paths.h"
#include "src/shade/remote.h"
#include "src/shade/settings.h"
#include "src/shade/settings_file.h"
#include "src/wsz/skin_analysis.h"
#include "src/wsz/skin_archive.h"
#include "src/wsz/skin_files.h"

namespace trovik {
namespace fs = std::filesystem;

namespace {

std::expected<Texture, std::string> named_texture(UiHost& host, std::string_view name, const RgbaImage& image) {
  auto texture = upscaled_texture(host, name, image);
  if (!texture) return std::unexpected(fmt::format("{}: {}", name, texture.error()));
  return texture;
}

fs::path skins_folder() { return platform::config_dir() / "skins"; }

// Both exist and resolve to the same file.
bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  if (!fs::is_regular_file(a, ec) || !fs::is_regular_file(b, ec)) return false;
  const fs::path ca = fs::canonical(a, ec);
  if (ec) return false;
  const fs::path cb = fs::canonical(b, ec);
  return !ec && ca == cb;
}

void take_dropped(ShadeApp& app, UiHost& host, const fs::path& source, double now) {
  const std::string raw_name = source.filename().string();
  const std::string name = to_lossy_utf8(raw_name);
  if (!has_wsz_extension(raw_name)) {
    note(app, fmt::format("not a Winamp skin: {}", name), now);
    return;
  }
  const fs::path target = skins_folder() / source.filename();
  if (!same_file(source, target)) {
    // Read before anything is written: only a regular file within the size
    // cap reaches the skins folder, and a FIFO never blocks.
    const auto bytes = read_wsz_file(source);
    if (!bytes) {
      note(app, fmt::format("could not copy {}: {}", name, bytes.error().reason), now);
      return;
    }
    auto copied = platform::create_private_dirs(target.parent_path());
    if (copied) copied = write_file_atomic(target, *bytes);
    if (!copied) {
      note(app, fmt::format("could not copy {}: {}", name, copied.error()), now);
      return;
    }
  }
  const auto loaded = load_wsz(app, host, target, SaveSkin::yes);
  note(app, loaded ? fmt::format("skin: {}", *loaded) : loaded.error(), now);
}

}  // namespace

std::expected<Texture, std::string> upscaled_texture(UiHost& host, std::string_view name, const RgbaImage& image) {
  return host.load_texture(name, upscale_4x(image));
}

std::expected<std::string, std::string> load_wsz(ShadeApp& app, UiHost& host, const fs::path& path, SaveSkin save) {
  const auto bytes = read_wsz_file(path);
  if (!bytes) return std::unexpected(bytes.error().text());
  std::string name = skin_name(path);
  const auto members = read_skin_archive(*bytes);
  if (!members) return std::unexpected(members.error());
  auto images = read_skin_images(name, *members);
  if (!images) return std::unexpected(std::move(images.error()));

  // Every texture is made before anything changes: a skin that cannot be
  // shown whole is refused like a broken file.
  auto titlebar = named_texture(host, "wsz-titlebar", images->titlebar);
  if (!titlebar) return std::unexpected(std::move(titlebar.error()));
  std::optional<Texture> glyphs, badge;
  if (const auto glyph_image = derive_glyph_image(*images, GlyphMode::glyphs, rgb(0x000000))) {
    auto texture = named_texture(host, "wsz-glyphs", *glyph_image);
    if (!texture) return std::unexpected(std::move(texture.error()));
    glyphs = std::move(*texture);
  }
  if (const auto badge_image = derive_glyph_image(*images, GlyphMode::badge, rgb(0x000000))) {
    auto texture = named_texture(host, "wsz-badge", *badge_image);
    if (!texture) return std::unexpected(std::move(texture.error()));
    badge = std::move(*texture);
  }
  const StripWells wells = find_strip_wells(*images);

  const Rgba text_background = text_background_colour(*images);
  const Rgba font = font_colour(*images, text_background, images->normal);
  wear_palette(app.look, host, skin_palette(*images, font, text_background), PaletteSource::skin);
  std::string file = skin_file_name(path);
  app.look.skin.reset();  // the old textures go before the new skin takes their place
  app.look.skin = WszSkin{std::move(*images), std::move(*titlebar), std::move(glyphs), std::move(badge), file, wells};
  // The phone theme takes the strip picture from the installed skin.
  rebuild_phone_theme(app);
  if (save == SaveSkin::yes) {
    app.config.settings.skin = "wsz:" + file;
    app.config.save();
  }
  return name;
}

void load_start_skin(ShadeApp& app, UiHost& host, double now) {
  if (app.config.options.skin) {
    // A skin named on the command line never changes the stored choice.
    if (auto loaded = load_wsz(app, host, fs::path(*app.config.options.skin), SaveSkin::no); !loaded) {
      note(app, loaded.error(), now);
    }
    return;
  }
  if (!app.config.settings.skin.starts_with("wsz:")) return;
  const fs::path folder = skins_folder();
  const fs::path path = folder / app.config.settings.skin.substr(4);
  const auto loaded = load_wsz(app, host, path, SaveSkin::no);
  if (loaded) return;
  // Only forget the stored skin when its folder is really there: a skins
  // folder on a drive that is missing today may be back tomorrow.
  std::error_code ec;
  if (fs::is_regular_file(path, ec) || fs::is_directory(folder, ec)) {
    app.config.settings.skin = "classic";
    app.config.save();
  }
  note(app, loaded.error(), now);
}

void take_dropped_skins(ShadeApp& app, UiHost& host, double now) {
  for (const GuiEvent& event : host.events()) {
    const auto* dropped = std::get_if<DroppedFile>(&event);
    if (dropped && !dropped->path.empty()) take_dropped(app, host, fs::path(dropped->path), now);
  }
}

}  // namespace trovik
