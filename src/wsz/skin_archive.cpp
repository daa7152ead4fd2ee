/*
 * Reads a classic skin archive held in memory through libzip and returns the bytes of the few
 * members the bar uses, keyed by lower-case base name. read_skin_archive opens the archive from a
 * buffer source and walks the entries in index order. Each member is kept under its base name,
 * skipping unwanted names and any name already taken. read_member reads in 64 KiB chunks and fails
 * the whole read once a member passes kMaxSkinMemberBytes.
 */
#include "src/wsz/skin_archive.h"

#include <fmt/format.h>
#include <zip.h>

#include <array>
#include <memory>

namespace trovik {
namespace {

struct ArchiveClose {
  // zip_discard closes the archive without writing anything back.
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct EntryClose {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

constexpr std::array<std::string_view, 4> kWanted{"titlebar.bmp", "text.bmp", "viscolor.txt", "pledit.txt"};

std::string archive_error(zip_t* z) { return zip_error_strerror(zip_get_error(z)); }

// Reads at most one byte past the limit, so that a larger member is told
// apart from one of exactly the limit without inflating the rest of it.
std::expected<std::string, std::string> read_member(zip_file_t* f, std::string_view base) {
  std::string data;
  std::array<char, 64 * 1024> chunk{};
  while (data.size() <= kMaxSkinMemberBytes) {
    // A read never asks for more than the bytes left up to the limit plus one: with the limit at
    // 4,194,304, a member that has reached it asks for exactly one more byte.
    const std::size_t want = std::min(chunk.size(), kMaxSkinMemberBytes + 1 - data.size());
    const zip_int64_t n = zip_fread(f, chunk.data(), want);
    if (n < 0) return std::unexpected(zip_error_strerror(zip_file_get_error(f)));
    if (n == 0) break;
    data.append(chunk.data(), static_cast<std::size_t>(n));
  }
  if (data.size() > kMaxSkinMemberBytes) return std::unexpected(fmt::format("{} is too big for a skin", base));
  return data;
}

}  // namespace

std::string member_base_name(std::string_view entry_name) {
  const std::size_t cut = entry_name.find_last_of("/\\");
  std::string base{cut == std::string_view::npos ? entry_name : entry_name.substr(cut + 1)};
  for (char& c : base) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return base;
}

bool is_wanted_member(std::string_view base_name) {
  for (std::string_view w : kWanted) {
    if (base_name == w) return true;
  }
  return false;
}

std::expected<SkinMembers, std::string> read_skin_archive(std::string_view archive) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
  if (!source) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return std::unexpected(fmt::format("not a zip: {}", text));
  }
  const std::unique_ptr<zip_t, ArchiveClose> zip{zip_open_from_source(source, ZIP_RDONLY, &error)};
  if (!zip) {
    // When zip_open_from_source fails the source still belongs to the caller, so it is freed here;
    // once the open succeeds the archive owns it.
    zip_source_free(source);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return std::unexpected(fmt::format("not a zip: {}", text));
  }
  zip_error_fini(&error);

  SkinMembers members;
  const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const std::unique_ptr<zip_file_t, EntryClose> entry{zip_fopen_index(zip.get(), index, 0)};
    if (!entry) return std::unexpected(archive_error(zip.get()));
    // Raw names are taken as bytes, with no conversion; only ASCII letters are lowered afterwards.
    const char* name = zip_get_name(zip.get(), index, ZIP_FL_ENC_RAW);
    if (!name) return std::unexpected(archive_error(zip.get()));
    std::string base = member_base_name(name);
    // A later member with an already stored base name is skipped without being read.
    if (!is_wanted_member(base) || members.contains(base)) continue;
    auto data = read_member(entry.get(), base);
    if (!data) return std::unexpected(std::move(data.error()));
    members.emplace(std::move(base), std::move(*data));
  }
  return members;
}

}  // namespace trovik
