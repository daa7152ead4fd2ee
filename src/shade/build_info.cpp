/*
 * Reports the target OS and architecture from the compiler's predefined platform macros, and joins
 * them with the version into the one-line build text.
 */
#include "src/shade/build_info.h"


namespace trovik {

std::string_view build_os() {
#if defined(_WIN32)
  return "windows";
#elif defined(__APPLE__)
  return "macos";
#elif defined(__linux__)
  return "linux";
#else
  return "unknown";
#endif
}

std::string_view build_arch() {
#if defined(__x86_64__) || defined(_M_X64)
  return "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
  return "x86";
#else
  return "unknown";
#endif
}

// On Linux x86_64 this gives "trovik 0.1.0 (local) · linux x86_64 · voice".
std::string build_description() {
  // Features in their fixed order; voice is always built in.
  std::string features = "voice";
  std::string text = "trovik ";
  text += kVersion;
  text += " (local) \u00b7 ";
  text += build_os();
  text += ' ';
  text += build_arch();
  text += " \u00b7 ";
  text += features;
  return text;
}

}  // namespace trovik
