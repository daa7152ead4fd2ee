/*
 * Checks the environment helpers against a fake lookup built from a map and against the real
 * process environment. `home_folder` takes HOME first and then USERPROFILE, skipping empty values.
 * `env_nonempty` turns an empty value into nothing, while `process_env` still reports an empty
 * variable as set.
 */
#include "src/platform/env.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace trovik::platform {
namespace {

// The `std::less<>` comparator lets `find` take the `string_view` name directly, and a name
// missing from the map gives nullopt, so unset and empty stay distinct.
EnvLookup fake(std::map<std::string, std::string, std::less<>> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    const auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(Env, HomeIsHomeThenProfileEmptyCountsAsUnset) {
  struct Case {
    std::map<std::string, std::string, std::less<>> vars;
    std::optional<std::filesystem::path> home;
  };
  const Case cases[] = {
      {{{"HOME", "/h"}, {"USERPROFILE", "/u"}}, "/h"},
      {{{"USERPROFILE", "/u"}}, "/u"},
      {{{"HOME", ""}, {"USERPROFILE", "/u"}}, "/u"},
      {{{"HOME", ""}, {"USERPROFILE", ""}}, std::nullopt},
      {{}, std::nullopt},
      {{{"HOME", " "}}, " "},  // taken as it stands
  };
  // For example, HOME "" with USERPROFILE "/u" gives "/u", but HOME " " is kept untrimmed.
  for (const Case& c : cases) EXPECT_EQ(home_folder(fake(c.vars)), c.home);
}

TEST(Env, NonEmptyAndTheProcessEnvironment) {
  const EnvLookup env = fake({{"A", ""}, {"B", "x"}});
  EXPECT_EQ(env_nonempty("A", env), std::nullopt);
  EXPECT_EQ(env_nonempty("B", env), "x");
  EXPECT_EQ(env_nonempty("C", env), std::nullopt);

  ::setenv("TROVIK_ENV_TEST", "", 1);
  EXPECT_EQ(process_env("TROVIK_ENV_TEST"), "");  // set but empty is still set
  EXPECT_EQ(env_nonempty("TROVIK_ENV_TEST"), std::nullopt);
  ::unsetenv("TROVIK_ENV_TEST");
  EXPECT_EQ(process_env("TROVIK_ENV_TEST"), std::nullopt);
}

}  // namespace
}  // namespace trovik::platform
