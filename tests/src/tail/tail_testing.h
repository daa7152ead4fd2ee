/*
 * Writes the files the tail tests read. write_file creates parent folders and replaces any earlier
 * content. append_file adds to an existing file. set_mtime pins both file times to one second
 * count. Each claude_* and codex_* helper returns one dump_json object followed by a newline, so
 * concatenating calls builds a transcript with one record per line.
 */
#pragma once
// Helpers for the tail tests: a temporary folder tree, transcript lines and
// files with chosen modification times.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "core/base/json.h"
#include "tests/support/temp_dir.h"

namespace trovik::testing {

namespace fs = std::filesystem;

inline void write_file(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  // Binary mode writes the bytes exactly as given, with no newline translation.
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

inline void append_file(const fs::path& p, std::string_view text) {
  // Unlike write_file, this does not create parent folders, so the folder must already exist.
  std::ofstream out(p, std::ios::binary | std::ios::app);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// Sets the modification time to `seconds` after the Unix epoch.
inline void set_mtime(const fs::path& p, std::int64_t seconds) {
  // The first entry is the access time and the second the modification time; both get the same
  // seconds and zero nanoseconds.
  const timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
  // ADD_FAILURE records a non-fatal failure, so the test goes on and reports the path.
  if (::utimensat(AT_FDCWD, p.c_str(), times, 0) != 0) ADD_FAILURE() << "utimensat failed on " << p;
}

inline std::string claude_line(std::string_view type, std::string_view text) {
  // The message role repeats the top-level type, so claude_line("user", "hi") yields type and
  // message.role both "user".
  Json line = {{"type", type}, {"message", {{"role", type}, {"content", text}}}};
  return dump_json(line) + "\n";
}
inline std::string claude_user(std::string_view text) { return claude_line("user", text); }
inline std::string claude_assistant(std::string_view text) { return claude_line("assistant", text); }

inline std::string codex_meta(std::string_view cwd) {
  // The session id is always the fixed "s"; only the working folder varies.
  Json line = {{"type", "session_meta"}, {"payload", {{"id", "s"}, {"cwd", cwd}}}};
  return dump_json(line) + "\n";
}
inline std::string codex_message(std::string_view role, std::string_view text) {
  // The content is a one-element array; "user" gives an input_text part and any other role an
  // output_text part.
  Json content = Json::array({{{"type", role == "user" ? "input_text" : "output_text"}, {"text", text}}});
  Json line = {{"type", "response_item"},
               {"payload", {{"type", "message"}, {"role", role}, {"content", content}}}};
  return dump_json(line) + "\n";
}

}  // namespace trovik::testing
