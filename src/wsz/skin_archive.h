#pragma once
// Reading a classic skin archive (.wsz, a ZIP file): the few members the bar
// uses, found by base name in any folder and any ASCII case.

#include <cstddef>
#include <expected>
#include <map>
#include <string>
#include <string_view>

namespace trovik {

// Base name → the member's bytes, for the wanted names found.
using SkinMembers = std::map<std::string, std::string, std::less<>>;

// A wanted member of more than this many bytes makes the archive fail.
inline constexpr std::size_t kMaxSkinMemberBytes = std::size_t{4} << 20;

// "Skin\TITLEBAR.BMP" → "titlebar.bmp": the text after the last slash or
// backslash, ASCII letters lowered; empty for a folder entry.
[[nodiscard]] std::string member_base_name(std::string_view entry_name);

// True for "titlebar.bmp", "text.bmp", "viscolor.txt" and "pledit.txt".
[[nodiscard]] bool is_wanted_member(std::string_view base_name);

// Walks the archive's central directory in order, opening every entry (one
// that cannot be opened fails the whole read) and reading the first entry of
// each wanted base name; later entries of the same name are never read.
[[nodiscard]] std::expected<SkinMembers, std::string> read_skin_archive(std::string_view archive);

}  // namespace trovik
