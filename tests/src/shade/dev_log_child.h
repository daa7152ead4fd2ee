#pragma once
// The developer log is process-wide and opens once, so tests that read it run
// their body in a child process with the log open in a temporary folder; the
// child's exit code carries the result.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "src/base/dev_log.h"

namespace trovik::testing {

// The events of the log, in order.
inline std::vector<Json> logged_events() {
  std::vector<Json> events;
  const auto path = dev_log_path();
  if (!path) return events;
  std::ifstream in(*path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (auto v = parse_json(line)) events.push_back(std::move(*v));
  }
  return events;
}

// The first logged event of that name, or null.
inline Json logged(std::string_view ev) {
  for (Json& e : logged_events()) {
    if (e.value("ev", "") == ev) return e;
  }
  return nullptr;
}

inline void expect_with_dev_log(const std::function<bool(const std::filesystem::path& log_folder)>& body) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "trovik-shade-log-XXXXXX").string();
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  const std::filesystem::path folder = std::filesystem::path(tmpl) / "state";
  EXPECT_EXIT(
      {
        auto opened = open_dev_log(true, folder);
        std::_Exit(opened && *opened && body(folder) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  std::error_code ec;
  std::filesystem::remove_all(tmpl, ec);
}

}  // namespace trovik::testing
