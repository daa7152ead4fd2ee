// trovik's entry: version and help, then the application.

#include <cstdio>
#include <string_view>

namespace {

constexpr std::string_view kVersionLine = "trovik " TROVIK_VERSION;
constexpr std::string_view kUsage =
    "usage: trovik [--demo] [--skin FILE.wsz] [--phone] [--phone-bind ADDR:PORT] [--link RELAY] [--open] [--dev]";

}  // namespace

int main(int argc, char** argv) {
  const std::string_view first = argc > 1 ? argv[1] : "";
  if (first == "-V" || first == "--version") {
    std::printf("%.*s\n", static_cast<int>(kVersionLine.size()), kVersionLine.data());
    return 0;
  }
  if (first == "-h" || first == "--help") {
    std::printf("%.*s: a compact bar for your herd of coding agents\n\n%.*s\n",
                static_cast<int>(kVersionLine.size()), kVersionLine.data(),
                static_cast<int>(kUsage.size()), kUsage.data());
    return 0;
  }
  std::printf("%.*s: the window comes with a later build; try --version or --help\n",
              static_cast<int>(kVersionLine.size()), kVersionLine.data());
  return 0;
}
