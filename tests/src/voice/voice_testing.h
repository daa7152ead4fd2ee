#pragma once
// Shared by the voice tests: a scratch folder, the process's developer log
// opened in one (so that tests can read the events the voice threads write),
// and waiting for a condition with a generous deadline.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <openssl/evp.h>

#include "core/base/json.h"
#include "src/base/dev_log.h"
#include "src/voice/voice_state.h"
#include "tests/support/fixtures.h"

namespace trovik {

inline void PrintTo(const VoiceEvent& event, std::ostream* os) {
  if (const auto* note = std::get_if<VoiceEvent::Note>(&event.value)) {
    *os << "Note{" << note->text << "}";
    return;
  }
  const auto& heard = std::get<VoiceEvent::Heard>(event.value);
  *os << "Heard{\"" << heard.said << "\", seen " << heard.seen.value_or("none") << ", command #"
      << heard.command.value.index() << "}";
}

}  // namespace trovik

namespace trovik::testing {

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "trovik-voice-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// The process's developer log, opened once in a folder of its own.
inline const std::filesystem::path& test_dev_log() {
  static ScratchDir dir;
  static const std::filesystem::path path = [] {
    auto opened = open_dev_log(true, dir.path());
    return opened && *opened ? **opened : std::filesystem::path();
  }();
  return path;
}

// The logged events of that name, oldest first.
inline std::vector<Json> dev_events(std::string_view name) {
  std::vector<Json> events;
  std::ifstream in(test_dev_log());
  for (std::string line; std::getline(in, line);) {
    if (auto doc = parse_json(line); doc && json_string(*doc, "ev") && *json_string(*doc, "ev") == name) {
      events.push_back(std::move(*doc));
    }
  }
  return events;
}

// Polls until `done` holds or `deadline` passes; true when it held.
inline bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds deadline = std::chrono::seconds(60)) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The SHA-256 digest as 64 lower-case hexadecimal digits.
inline std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < len; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

}  // namespace trovik::testing
