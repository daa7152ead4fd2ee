#include "src/gui/fonts.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>

namespace trovik {

namespace {

constexpr const char* kMonoFiles[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
    "/usr/share/fonts/TTF/DejaVuSansMono.ttf",
};
constexpr const char* kSansFiles[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/TTF/DejaVuSans.ttf",
};
// DejaVu lacks a few Miscellaneous Technical symbols that agents print
// (⏵ ⏺ ⎿ ⏸); Symbola has them.
constexpr const char* kSymbolFiles[] = {
    "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf",
    "/usr/share/fonts/TTF/Symbola.ttf",
};

constexpr ImWchar kRanges[] = {
    0x0020, 0x00FF,  // Basic Latin, Latin-1 Supplement (· × « »)
    0x0100, 0x017F,  // Latin Extended-A (names in folders and titles)
    0x0370, 0x03FF,  // Greek
    0x2000, 0x206F,  // General Punctuation (… “ ” – — • ›)
    0x2190, 0x21FF,  // Arrows (← → ↵)
    0x2200, 0x22FF,  // Mathematical Operators (− ≤ ≥)
    0x2300, 0x23FF,  // Miscellaneous Technical (⏎ ⏵ ⏺ ⎿)
    0x2500, 0x257F,  // Box Drawing
    0x2580, 0x259F,  // Block Elements
    0x25A0, 0x25FF,  // Geometric Shapes (● ▸ ▾)
    0x2600, 0x26FF,  // Miscellaneous Symbols (★ ⚡)
    0x2700, 0x27BF,  // Dingbats (✔ ❯ ✻)
    0x2800, 0x28FF,  // Braille Patterns (the spinner ⠋)
    0xFFFD, 0xFFFD,  // the replacement character: each font's fallback glyph
    0,
};
constexpr ImWchar kReplacement = 0xFFFD;

template <typename T>
void shrink_to(ImVector<T>& table, int size) {
  ImVector<T> kept;
  kept.resize(size);
  for (int i = 0; i < size; ++i) kept[i] = table[i];
  table.swap(kept);
}

// A font's lookup tables run to its highest character, and U+FFFD alone
// would stretch them over the whole plane (65,534 entries, 384 KB a font).
// The toolkit draws its fallback glyph for every character beyond the tables
// (and at that glyph's width): with U+FFFD as the fallback, the tables can
// end at the highest character below it, and U+FFFD still draws as itself.
void end_lookup_below_replacement(ImFont& font) {
  if (font.FallbackGlyph == nullptr || font.FallbackChar != kReplacement) return;
  int highest = -1;
  for (const ImFontGlyph& glyph : font.Glyphs) {
    if (glyph.Codepoint != kReplacement) highest = std::max(highest, static_cast<int>(glyph.Codepoint));
  }
  const int size = highest + 1;
  if (size <= 0 || size >= font.IndexLookup.Size) return;
  shrink_to(font.IndexLookup, size);
  shrink_to(font.IndexAdvanceX, size);
}

std::vector<unsigned char> read_file(const std::string& path) {
  if (path.empty()) return {};
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return {};
  return bytes;
}

template <std::size_t N>
std::string find_first(const char* const (&paths)[N], std::vector<std::string>& found) {
  for (const char* path : paths) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in || in.tellg() <= 0) continue;
    found.emplace_back(path);
    return path;
  }
  return {};
}

}  // namespace

const ImWchar* glyph_ranges() { return kRanges; }

FontSet::FontSet(FontSetup setup) : setup_(std::move(setup)) {
  mono_ = find_first(kMonoFiles, files_);
  sans_ = find_first(kSansFiles, files_);
  symbols_ = find_first(kSymbolFiles, files_);
}

FontSet::~FontSet() {
  if (registered_ != nullptr) register_coverage_sprites(registered_, nullptr);
}

void FontSet::build(ImFontAtlas& atlas, float scale) {
  if (registered_ != nullptr) register_coverage_sprites(registered_, nullptr);
  registered_ = nullptr;
  atlas.Clear();
  loaded_.clear();
  default_ = nullptr;
  std::vector<unsigned char> mono = read_file(mono_);
  std::vector<unsigned char> sans = read_file(sans_);
  std::vector<unsigned char> symbols = read_file(symbols_);

  // The first file is the face; the others fill in the glyphs it lacks.
  auto add = [&](float size, std::vector<unsigned char>* first, std::vector<unsigned char>* second) -> ImFont* {
    ImFont* font = nullptr;
    for (std::vector<unsigned char>* data : {first, second, &symbols}) {
      if (data->empty()) continue;
      ImFontConfig config;
      config.FontDataOwnedByAtlas = false;
      config.MergeMode = font != nullptr;
      config.OversampleH = 2;
      config.OversampleV = 1;
      config.PixelSnapH = false;
      ImFont* added = atlas.AddFontFromMemoryTTF(data->data(), static_cast<int>(data->size()), size * scale,
                                                 &config, kRanges);
      if (font == nullptr) font = added;
    }
    if (font == nullptr) {
      ImFontConfig config;
      config.SizePixels = size * scale;
      font = atlas.AddFontDefault(&config);
    }
    return font;
  };

  // ImGui takes the first font added as its default.
  std::vector<std::pair<FontFamily, float>> order;
  order.emplace_back(setup_.default_family, setup_.default_size);
  for (float size : setup_.monospace_sizes) order.emplace_back(FontFamily::monospace, size);
  for (float size : setup_.proportional_sizes) order.emplace_back(FontFamily::proportional, size);
  auto loaded = [&](FontFamily family, float size) {
    return std::ranges::any_of(loaded_, [&](const Loaded& l) { return l.family == family && l.size == size; });
  };
  for (auto [family, size] : order) {
    if (!(size > 0) || loaded(family, size)) continue;
    ImFont* font = family == FontFamily::monospace ? add(size, &mono, &sans) : add(size, &sans, &mono);
    loaded_.push_back({family, size, font});
  }
  // A texture no taller than the glyphs: the driver keeps it in memory, and
  // rounding up to a power of two nearly doubled it.
  atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
  // Round shapes in the same texture as the glyphs, so that they batch with text.
  sprites_.reserve(atlas, {std::begin(kBakedRoundShapes), std::end(kBakedRoundShapes)}, scale);
  atlas.Build();
  for (ImFont* font : atlas.Fonts) end_lookup_below_replacement(*font);
  sprites_.paint(atlas);
  register_coverage_sprites(&atlas, &sprites_);
  registered_ = &atlas;
  // ImGui keeps its own copy of the font file for every face and merge added
  // (FontDataOwnedByAtlas false means copy, not borrow): 21 copies, 30 MB.
  // The glyphs are baked now, and a rebuild adds the fonts again.
  atlas.ClearInputData();
  // Sizes are in points: the glyphs are rasterised `scale` times larger.
  for (const Loaded& l : loaded_) l.font->Scale = 1.0F / scale;
  default_ = loaded_.empty() ? nullptr : loaded_.front().font;
}

ImFont* FontSet::find(FontFamily family, float size) const {
  ImFont* best = nullptr;
  float best_gap = std::numeric_limits<float>::infinity();
  for (const Loaded& l : loaded_) {
    if (l.family != family) continue;
    const float gap = std::abs(l.size - size);
    if (gap < best_gap) {
      best_gap = gap;
      best = l.font;
    }
  }
  return best != nullptr ? best : default_;
}

ImFont* FontSet::default_font() const { return default_; }

}  // namespace trovik
