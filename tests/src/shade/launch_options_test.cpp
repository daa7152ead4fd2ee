#include "src/shade/launch_options.h"

#include <gtest/gtest.h>

#include <vector>

namespace trovik {
namespace {

CommandLine parse(std::vector<std::string_view> args) { return parse_command_line(args); }

TEST(CommandLine, SwitchesAndValues) {
  const CommandLine cl = parse({"--demo", "--skin", "a.wsz", "--phone-bind", "127.0.0.1:9", "--open", "--quiet",
                                "--phone", "--shot", "out.png", "--dev", "--link", "https://r"});
  EXPECT_TRUE(cl.dev);
  EXPECT_TRUE(cl.options.demo && cl.options.open && cl.options.quiet && cl.options.phone);
  EXPECT_FALSE(cl.options.record);
  EXPECT_EQ(cl.options.skin, "a.wsz");
  EXPECT_EQ(cl.options.phone_bind, "127.0.0.1:9");
  EXPECT_EQ(cl.options.shot, "out.png");
  EXPECT_EQ(cl.options.link, "https://r");
}

TEST(CommandLine, EdgeCases) {
  // A value is taken whatever it looks like, and is not examined as an option.
  EXPECT_EQ(parse({"--link", "--demo"}).options.link, "--demo");
  EXPECT_FALSE(parse({"--link", "--demo"}).options.demo);
  // A trailing option without a value makes an earlier value absent.
  EXPECT_EQ(parse({"--skin", "a.wsz", "--skin"}).options.skin, std::nullopt);
  EXPECT_EQ(parse({"--skin", "a", "--skin", "b"}).options.skin, "b");
  // "--record" turns the demo on too.
  const CommandLine rec = parse({"--record"});
  EXPECT_TRUE(rec.options.record && rec.options.demo);
  // Case, equals signs, joined switches and the version flag in a later place are ignored.
  const CommandLine odd = parse({"--Demo", "--skin=a.wsz", "-V", "--demo--open"});
  EXPECT_FALSE(odd.options.demo || odd.options.open);
  EXPECT_EQ(odd.options.skin, std::nullopt);
  EXPECT_TRUE(parse({"--demo", "-V"}).options.demo);
}

TEST(CommandLine, DevMode) {
  struct Case {
    bool sw;
    const char* env;
    bool on;
  };
  for (const Case& c : {Case{false, nullptr, false}, Case{false, "", false}, Case{false, "0", false},
                        Case{false, "00", true}, Case{false, "false", true}, Case{false, "\xff", false},
                        Case{true, "0", true}, Case{true, nullptr, true}}) {
    EXPECT_EQ(dev_mode_on(c.sw, c.env), c.on) << (c.env ? c.env : "(unset)");
  }
}

}  // namespace
}  // namespace trovik
