#pragma once
// What this build is: the version and the build text that the "launch" event
// and the debug report carry.

#include <string>
#include <string_view>

namespace trovik {

inline constexpr std::string_view kVersion = "0.1.0";

// The real OS and architecture of this build, such as "linux" and "x86_64".
[[nodiscard]] std::string_view build_os();
[[nodiscard]] std::string_view build_arch();

// "trovik 0.1.0 (local) · {os} {arch} · voice"
[[nodiscard]] std::string build_description();

}  // namespace trovik
